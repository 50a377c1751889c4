// The start-up steps that publish the bridge objects to the interface: the background version
// check, the singletons of the QML module "Moravel" 1.0 and the paths given on the command line.
#pragma once

#include <QStringList>

namespace InterfaceObjects {

// The shared version-check bridge starts checking in the background, before any window exists.
void startVersionCheck();

// Registers the sixteen singletons, in the order the interface expects them.
void registerSingletons();

// Creates the shared send bridge now if the interface has not asked for it yet, so that window
// messages always find it.
void ensureSendBridge();

// The first positional argument holds ";"-joined paths to send at once; others are ignored.
void sendCommandLineFiles(const QStringList& positionalArguments);

// At quit, after the event loop: cancels and joins the tasks of the shared bridges (send and
// version check), which live until the process ends. The interface's own objects join theirs
// when the engine deletes them.
void stopSharedTasks();

} // namespace InterfaceObjects
