// Passwords in a real secret service (a private gnome-keyring, see
// with-secret-service.sh): nothing of them stays in the settings file.
#include "support/Keyring.h"
#include "support/TestMain.h"

#include "settings/QMoravelSettings.h"
#include "settings/SecretStore.h"

#include <QFile>

// Runs the password getters and setters of QMoravelSettings against a live secret service, then
// looks at both ends: what SecretStore holds under secretName() and what is left under the file's
// own keys. The slots share one settings object and one keyring, and Qt Test runs them in
// declaration order, so each starts from what the one before it left behind.
class SecretStoreTest : public QObject {
    Q_OBJECT
private slots:
    // A skip here skips the whole class. NotFound for an unused name shows that the service
    // answers, which Unavailable would not; if this check fails, no later slot runs.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("TRIVANE_TEST_SESSION_BUS"))
            QSKIP("needs a private session bus with a secret service");
        QCOMPARE(SecretStore::read(QStringLiteral("nothing here")).status, SecretStore::Status::NotFound);
    }

    void scrambledAndPlainPasswordsMoveIntoTheStore() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setValue(QStringLiteral("ua"), QMoravelSettings::encodePassword(QStringLiteral("older")));
        settings->setValue(QStringLiteral("devicePassword"), QStringLiteral("oldest"));
        // The getters do the moving, so they have to run before the checks that the file keys are
        // gone and that the store has the values.
        QCOMPARE(settings->userPassword(), QStringLiteral("older"));
        QCOMPARE(settings->devicePassword(), QStringLiteral("oldest"));
        QVERIFY(!settings->contains(QStringLiteral("ua")));
        QVERIFY(!settings->contains(QStringLiteral("devicePassword")));
        // The plain device password must go straight to the store, not into its scrambled file
        // key.
        QVERIFY(!settings->contains(QStringLiteral("dp")));
        QCOMPARE(SecretStore::read(settings->secretName(QStringLiteral("userPassword"))).value,
                 QStringLiteral("older"));
        QCOMPARE(SecretStore::read(settings->secretName(QStringLiteral("devicePassword"))).value,
                 QStringLiteral("oldest"));
        settings->sync();
        QFile file(settings->fileName());
        // "old" begins both "older" and "oldest", so one search covers both passwords. A file that
        // cannot be opened passes as well.
        QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("old"));
    }
    void passwordsGoToTheSecretStore() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setDevicePassword(QStringLiteral("device secret"));
        settings->setUserPassword(QStringLiteral("user secret"));
        QVERIFY(!settings->contains(QStringLiteral("dp")));
        QVERIFY(!settings->contains(QStringLiteral("ua")));
        QCOMPARE(SecretStore::read(settings->secretName(QStringLiteral("devicePassword"))).value,
                 QStringLiteral("device secret"));
        QCOMPARE(settings->devicePassword(), QStringLiteral("device secret"));
        QCOMPARE(settings->userPassword(), QStringLiteral("user secret"));

        // An empty password deletes the entry rather than storing an empty secret, hence NotFound
        // here and not an empty value.
        settings->setUserPassword(QString());
        QCOMPARE(SecretStore::read(settings->secretName(QStringLiteral("userPassword"))).status,
                 SecretStore::Status::NotFound);
        QCOMPARE(settings->userPassword(), QString());
    }

    // A locked keyring says "not found" and takes a removal without removing anything: the
    // store counts as not answering, and what it refused waits in the file (a removal as an
    // empty copy) instead of leaving the old entry to be read as current.
    void lockedKeyringIsNoAnswer() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        const QString name = settings->secretName(QStringLiteral("userPassword"));
        // Stored while the keyring is still open, so there is an old entry that the refused
        // removal below leaves in place.
        settings->setUserPassword(QStringLiteral("kept"));
        QVERIFY(testsupport::lockKeyring());
        QCOMPARE(SecretStore::read(name).status, SecretStore::Status::Unavailable);
        QCOMPARE(SecretStore::remove(name), SecretStore::Status::Unavailable);
        settings->setUserPassword(QString());
        QVERIFY(settings->contains(QStringLiteral("ua")));
        // The empty copy under "ua" wins over the store; without it the user would get "kept" back
        // after clearing the password.
        QCOMPARE(settings->userPassword(), QString());
        settings->setDevicePassword(QStringLiteral("written while locked"));
        QCOMPARE(QMoravelSettings::decodePassword(settings->value(QStringLiteral("dp")).toString()),
                 QStringLiteral("written while locked"));
        QVERIFY(testsupport::unlockKeyring());
        // No getter has run since the unlock, so the waiting removal has not reached the store
        // yet.
        QCOMPARE(SecretStore::read(name).value, QStringLiteral("kept")); // stale until the next read moves it
    }
};

TRIVANE_QTEST_MAIN(SecretStoreTest)
#include "secret_store_test.moc"
