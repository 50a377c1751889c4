// The desktop's secret store (the Secret Service on Linux, the credential
// store on Windows), used synchronously from the GUI thread. Every call says
// whether a store answered at all, so callers can fall back when none does. A
// locked keyring counts as no answer: what it says then is not the store's content.
#pragma once

#include <QString>

class SecretStore {
public:
    enum class Status { Ok, NotFound, Unavailable };
    struct ReadResult {
        Status status = Status::Unavailable;
        QString value;
    };

    static ReadResult read(const QString& key);
    static Status write(const QString& key, const QString& value);
    static Status remove(const QString& key);
};
