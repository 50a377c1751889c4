/*
 * Works out path and size afresh from the stored URL.
 */
#include "shell/QFileIO.h"

#include <QDebug>
#include <QFile>

qlonglong QFileIO::size() {
    if (url_.isEmpty()) {
        qDebug() << "Empty URL";
        return -1;
    }
    // A URL that is not a local file gives an empty path, so the open fails.
    QFile file(url_.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed to open the file:" << file.errorString();
        return -1;
    }
    const qlonglong size = file.size();
    file.close();
    return size;
}

QString QFileIO::path() {
    return url_.toLocalFile();
}
