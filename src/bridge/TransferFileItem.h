// One file of a transfer as the interface lists it.
#pragma once

#include <QObject>
#include <QString>

// Carries one file's path, name and size to QML as read-only values. They are set once in the
// constructor and the properties are CONSTANT, so bindings get no change signal.
class TransferFileItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(qulonglong size READ size CONSTANT)

public:
    TransferFileItem(QString path, QString name, qulonglong size)
        : path_(std::move(path)), name_(std::move(name)), size_(size) {}

    QString path() const { return path_; }
    QString name() const { return name_; }
    qulonglong size() const { return size_; }

private:
    QString path_;
    QString name_;
    qulonglong size_;
};
