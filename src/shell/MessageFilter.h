// The program's window messages: files handed over by the file manager (0x501), "show the
// window" from a second start (0x502) and quit, whichever way they reach the process.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

class ShellEventFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // Acts on one message; true when the message is consumed. The answer to a hand-off (a
    // HandOff::Answer) goes to `result` when one is given.
    static bool handleMessage(quint32 message, long* result = nullptr);
};
