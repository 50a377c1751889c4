/*
 * Finds a top-level window by its title and talks to it with Win32 messages, either posting one or
 * sending one and waiting for the result. The receiver's methods are empty or return fixed values,
 * since no socket or list of kept messages is needed here.
 */
#include "platform/WindowMessage.h"

#include <windows.h>

namespace trivane::platform {

namespace {

class NativeWindow : public WindowTarget {
public:
    explicit NativeWindow(HWND window) : window_(window) {}
    bool post(const WindowMessage& message) override {
        // True means only that the message was queued; the window may handle it later or be
        // destroyed first.
        return ::PostMessageW(window_, message.message, WPARAM(message.wParam), LPARAM(message.lParam)) != 0;
    }
    std::optional<qint64> request(const WindowMessage& message, int timeoutMs) override {
        // As sendWindowRequest, keeping the window's answer: the window's process may take the
        // foreground while it handles the message.
        DWORD process = 0;
        // A thread id of zero means the handle no longer names a window, so nothing is sent.
        if (!::GetWindowThreadProcessId(window_, &process))
            return std::nullopt;
        ::AllowSetForegroundWindow(process);
        DWORD_PTR answer = 0;
        // The return value tells success from timeout or failure, while the window's own result
        // goes to answer. A window that answers 0 therefore yields 0, not nullopt.
        if (::SendMessageTimeoutW(window_, message.message, WPARAM(message.wParam), LPARAM(message.lParam),
                                  SMTO_NORMAL | SMTO_ABORTIFHUNG, UINT(timeoutMs), &answer) == 0)
            return std::nullopt;
        return qint64(answer);
    }
    void setForeground() override { ::SetForegroundWindow(window_); }

private:
    // Not owned: destroying this object leaves the other program's window open.
    HWND window_;
};

} // namespace

QString windowSocketPath(const QString&) {
    return {};
}

std::unique_ptr<WindowTarget> findWindow(const QString& title) {
    // The null class name matches windows of any class, so the title alone decides.
    HWND window = ::FindWindowW(nullptr, reinterpret_cast<const wchar_t*>(title.utf16()));
    if (!window)
        return nullptr;
    return std::make_unique<NativeWindow>(window);
}

bool postWindowMessage(const QString& title, quint32 message, quint64 wParam, qint64 lParam) {
    auto window = findWindow(title);
    return window && window->post(WindowMessage{message, wParam, lParam});
}

// Window messages reach the native event filters through Qt's own dispatcher.
WindowMessageReceiver::WindowMessageReceiver(QObject* parent) : QObject(parent) {}
WindowMessageReceiver::~WindowMessageReceiver() = default;
bool WindowMessageReceiver::listen(const QString&) {
    return true;
}
void WindowMessageReceiver::close() {}
void WindowMessageReceiver::hold() {}
void WindowMessageReceiver::release() {}
void WindowMessageReceiver::acceptConnections() {}
void WindowMessageReceiver::receive(QLocalSocket*, const WindowMessage&) {}
void WindowMessageReceiver::deliverKept() {}
qint64 WindowMessageReceiver::deliver(const WindowMessage&) {
    return 0;
}

} // namespace trivane::platform
