// Showing files and folders in the desktop's file manager.
#pragma once

#include <QString>

namespace trivane::platform {

// Shows `folder` in the file manager with `fileName` in it selected, or just
// the folder when `fileName` is empty. Returns without waiting for it.
void showInFileManager(const QString& folder, const QString& fileName);

} // namespace trivane::platform
