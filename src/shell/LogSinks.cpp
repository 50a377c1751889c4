/*
 * Decodes the core's UTF-8 or wide text, ignoring the level.
 */
#include "shell/LogSinks.h"

#include <QDebug>

void printLog(int, const char* text) {
    qDebug() << QString::fromUtf8(text);
}

void printLog2(int, const wchar_t* text) {
    qDebug() << QString::fromWCharArray(text);
}
