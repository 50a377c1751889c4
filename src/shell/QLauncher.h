// Opens folders in the file manager and files with their default application (QML Launcher).
#pragma once

#include <QObject>
#include <QString>

class QLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows `path`, selecting `filename` in it when one is given.
    Q_INVOKABLE void openFolder(const QString& path, const QString& filename = QString());
    Q_INVOKABLE void openFile(const QString& path);
};
