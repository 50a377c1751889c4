// The fixed little-endian form of a window message, the same on every system.
#include "platform/WindowMessage.h"

#include <QtEndian>

namespace trivane::platform {

QByteArray toWire(const WindowMessage& message) {
    QByteArray bytes(wireSize, '\0');
    qToLittleEndian<quint32>(message.message, bytes.data());
    qToLittleEndian<quint64>(message.wParam, bytes.data() + 4);
    qToLittleEndian<qint64>(message.lParam, bytes.data() + 12);
    return bytes;
}

WindowMessage fromWire(const char* bytes) {
    return WindowMessage{qFromLittleEndian<quint32>(bytes), qFromLittleEndian<quint64>(bytes + 4),
                         qFromLittleEndian<qint64>(bytes + 12)};
}

} // namespace trivane::platform
