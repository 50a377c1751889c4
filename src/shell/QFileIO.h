// Turns a file URL from a file dialog or a drop into a local path and a size (QML FileIO).
#pragma once

#include <QObject>
#include <QUrl>

class QFileIO : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)

public:
    using QObject::QObject;

    QUrl url() const { return url_; }
    // Assigns only; the views set the URL and then ask.
    void setUrl(const QUrl& url) { url_ = url; }

    // The size of the local file `url` names; -1 for an empty URL or an unreadable file.
    Q_INVOKABLE qlonglong size();
    Q_INVOKABLE QString path();

signals:
    void urlChanged(QUrl url);

private:
    QUrl url_;
};
