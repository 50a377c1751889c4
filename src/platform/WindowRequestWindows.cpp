#include "WindowRequest.h"

namespace trivane::platform {

bool sendWindowRequest(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs) {
    DWORD process = 0;
    if (!GetWindowThreadProcessId(window, &process)) {
        return false;
    }
    // Windows lets only the process the user is working with take the foreground. Handing that
    // right over before the request lets the running program raise its window itself, from a
    // hidden or minimised state alike; raising it from here would race with its showing.
    AllowSetForegroundWindow(process);
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs,
                               &answer) != 0;
}

} // namespace trivane::platform
