#include "platform/WindowMessage.h"
#include "platform/WindowRequest.h"

#include <windows.h>

namespace trivane::platform {

namespace {

class NativeWindow : public WindowTarget {
public:
    explicit NativeWindow(HWND window) : window_(window) {}
    bool post(const WindowMessage& message) override {
        return ::PostMessageW(window_, message.message, WPARAM(message.wParam), LPARAM(message.lParam)) != 0;
    }
    bool send(const WindowMessage& message) override {
        return sendWindowRequest(window_, message.message, WPARAM(message.wParam), LPARAM(message.lParam));
    }
    void setForeground() override { ::SetForegroundWindow(window_); }

private:
    HWND window_;
};

} // namespace

QString windowSocketPath(const QString&) {
    return {};
}

std::unique_ptr<WindowTarget> findWindow(const QString& title) {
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
void WindowMessageReceiver::acceptConnections() {}
void WindowMessageReceiver::deliver(const WindowMessage&) {}

} // namespace trivane::platform
