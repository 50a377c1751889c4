// A request to a window of another process that waits for the answer. Windows only, plain
// Win32 (no Qt).
#pragma once

#include <windows.h>

namespace trivane::platform {

// How long a request waits for a busy window; a window whose thread hangs is not waited for.
inline constexpr DWORD windowRequestTimeoutMs = 10000;

// Sends `message` to `window` and returns once the window's thread has handled it. The window's
// process is first allowed to take the foreground, a right this process holds when the user has
// just started it, so that the window can bring itself to the front while it handles the message.
// False when the window is gone or did not handle the message in time.
bool sendWindowRequest(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                       DWORD timeoutMs = windowRequestTimeoutMs);

} // namespace trivane::platform
