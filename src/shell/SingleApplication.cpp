/*
 * Gives the same id to the stored copy and the lock.
 */
#include "shell/SingleApplication.h"

SingleApplication::SingleApplication(const QString& applicationId, int& argc, char** argv)
    : QApplication(argc, argv), id_(applicationId), lock_(applicationId) {}
