// Typing into a given window: Qt Quick Test sends keys to the test's own window only.
#pragma once

#include <QObject>
#include <QString>

class WindowKeys : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Types `text` (Latin-1 characters) into `window`, then presses `key` when it is not 0.
    Q_INVOKABLE void type(QObject* window, const QString& text, int key = 0);
};
