/*
 * Sends one key click per character to the given window; an object that is no window is ignored.
 */
#include "WindowKeys.h"

#include <QTest>
#include <QWindow>

void WindowKeys::type(QObject* window, const QString& text, int key) {
    auto* target = qobject_cast<QWindow*>(window);
    if (!target)
        return;
    for (QChar c : text)
        QTest::keyClick(target, c.toLatin1());
    if (key)
        QTest::keyClick(target, static_cast<Qt::Key>(key));
}
