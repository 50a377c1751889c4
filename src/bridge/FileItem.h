// One entry of a remote folder as the device browser lists it.
#pragma once

#include <QObject>
#include <QString>

// The values are set once in the constructor and have no setters, so the properties can be
// CONSTANT; a changed listing needs new objects.
class FileItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDir READ isDir CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(int size READ size CONSTANT)
    Q_PROPERTY(int time READ time CONSTANT)

public:
    FileItem(bool isDir, const QString& path, int size, int time)
        : isDir_(isDir), path_(path), size_(size), time_(time) {}

    bool isDir() const { return isDir_; }
    // The row QGetFileListTask adds for going up holds "..." here, with size and time 0.
    QString path() const { return path_; }
    int size() const { return size_; }
    int time() const { return time_; }

private:
    bool isDir_;
    QString path_;
    int size_;
    int time_;
};
