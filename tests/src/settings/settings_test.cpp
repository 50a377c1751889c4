// The settings store: defaults, change signals, the REST base URL, the
// system-wide fallback, start at log-on, and the passwords without a secret service.
#include "support/TestMain.h"

#include "platform/Autostart.h"
#include "settings/OptionValue.h"
#include "settings/QMoravelSettings.h"

#include "task/BaseOptionValue.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStandardPaths>

#include <atomic>
#include <thread>

namespace {

// Checks what QMoravelSettings returns, stores and signals, and that OptionValue gives the same
// answers to code that does not use the settings object directly. Both are process-wide instances
// working on files below the XDG directories of the environment, so values written by one slot are
// still there in the next. Qt Test runs the slots in declaration order after initTestCase has
// prepared the files: the checks of defaults and of system-wide values come first because later
// slots overwrite them.
QString systemConfigFile() {
    return qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Vellmark/Trivane.conf");
}

// Reads a key past the typed getters, which may decode, move or replace what is stored. The lookup
// still falls back to the system-wide file when the user has no value, and toString() turns a
// stored bool into "true" or "false".
QString rawValue(const QString& key) {
    return QMoravelSettings::instance()->value(key).toString();
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Nothing in here may touch QMoravelSettings::instance(): both files have to be in place when
    // the store is first read. The user's file is left empty, so it hides no default and no
    // system-wide value.
    void initTestCase() {
        // A store left readable to everyone by an older version, before the store is first read.
        const QString userFile =
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vellmark/Trivane.conf");
        QVERIFY(QDir().mkpath(QFileInfo(userFile).absolutePath()));
        QFile user(userFile);
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.close();
        // Mode 0644; theStoreIsPrivateToItsOwner later expects the group and other bits to be
        // gone.
        QVERIFY(user.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // What an installation puts in the system-wide file, before the store is first read.
        QDir().mkpath(QFileInfo(systemConfigFile()).absolutePath());
        QFile system(systemConfigFile());
        QVERIFY(system.open(QIODevice::WriteOnly));
        // QSettings reads keys of the [General] section without a group prefix, so these are found
        // as plain "apiKey", "caFile" and "serverAddr". The text reaches the disk at the latest
        // when the local QFile is destroyed at the end of this slot.
        system.write("[General]\napiKey=0123456789abcdef0123456789abcdef\ncaFile=/etc/trivane/ca.pem\n"
                     "serverAddr=system.example:8443\n");
    }

    void freshStoreDefaults() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        // The expected folder is a sibling of the runtime directory: /x/runtime gives
        // /x/downloads.
        const QString downloads = qEnvironmentVariable("XDG_RUNTIME_DIR")
                                      .replace(QStringLiteral("/runtime"), QStringLiteral("/downloads"));
        QCOMPARE(settings->downloadPath(), downloads);
        QCOMPARE(settings->myDirectoryPath(), downloads);
        QCOMPARE(settings->profileName(), QHostInfo::localHostName());
        QVERIFY(settings->rememberUser());
        QVERIFY(settings->useSystemTray());
        QVERIFY(settings->preserveFileTime());
        QVERIFY(settings->enableSearch());
        QVERIFY(!settings->enableOverwriting());
        QVERIFY(!settings->logon());
        QCOMPARE(settings->accessToken(), QString());
        QCOMPARE(settings->deviceId(), QString());
        QCOMPARE(settings->devicePassword(), QString());
        QVERIFY(!settings->runStartUp());
        // keepExistingFiles() is the reverse of enableOverwriting(), so a default of false there
        // reads as true here.
        QVERIFY(OptionValue::instance()->keepExistingFiles());
        // Received names starting hidden are refused unless the user turns this on.
        QVERIFY(!settings->allowHiddenNames());
        QVERIFY(!OptionValue::instance()->allowHiddenNames());
        settings->setAllowHiddenNames(true);
        QVERIFY(OptionValue::instance()->allowHiddenNames());
        QCOMPARE(rawValue(QStringLiteral("allowHiddenNames")), QStringLiteral("true"));
        // Put back to the default, as the store is shared with the slots that follow.
        settings->setAllowHiddenNames(false);
        QVERIFY(!OptionValue::instance()->allowHiddenNames());
    }

    void systemWideValuesUnlessTheUserHasTheirOwn() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        QCOMPARE(settings->apiKey(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(settings->caFile(), QStringLiteral("/etc/trivane/ca.pem"));
        QCOMPARE(settings->serverAddr(), QStringLiteral("system.example:8443"));
        // A value of the user's own hides the system-wide one without changing it; the system file
        // still says system.example:8443.
        settings->setServerAddr(QStringLiteral("127.0.0.1:4443"));
        QCOMPARE(settings->serverAddr(), QStringLiteral("127.0.0.1:4443"));
        QVERIFY(QFile(settings->fileName()).exists()); // written through at once
    }

    void everyWriteEmitsEvenWhenUnchanged() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        const QMetaObject* meta = settings->metaObject();
        int checked = 0;
        // Starting at propertyOffset() leaves out the properties inherited from the base classes,
        // such as objectName. runStartUp is passed over because writing it creates or removes the
        // log-on entry, which startAtLogOn checks by itself.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.isWritable() || QByteArray(property.name()) == "runStartUp")
                continue;
            // Writing back the value just read means that neither write changes anything, yet each
            // must emit once, making two. A property without a notify signal leaves the spy at
            // zero and fails under its own name.
            const QVariant value = property.read(settings);
            QSignalSpy changed(settings, property.notifySignal());
            QVERIFY(property.write(settings, value));
            QVERIFY(property.write(settings, value));
            QVERIFY2(changed.count() == 2, property.name());
            ++checked;
        }
        // Keeps the loop from passing on too few properties. Adding or removing a writable
        // property means changing this number.
        QCOMPARE(checked, 16);
    }

    void emptyFoldersReadAsTheDefault() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setDownloadPath(QStringLiteral("/somewhere"));
        QCOMPARE(settings->downloadPath(), QStringLiteral("/somewhere"));
        // An empty string counts as "not set": the two folders fall back to the default download
        // folder and the profile name to the host name. The path set just before shows that the
        // fallback replaces a real value.
        settings->setDownloadPath(QString());
        settings->setMyDirectoryPath(QString());
        settings->setProfileName(QString());
        QCOMPARE(settings->downloadPath(), QMoravelSettings::defaultDownloadPath());
        QCOMPARE(settings->myDirectoryPath(), QMoravelSettings::defaultDownloadPath());
        QCOMPARE(settings->profileName(), QHostInfo::localHostName());
    }

    // Qt Test calls this for the rows of restBaseUrl(); column names and types must match its
    // QFETCH lines. Just the service's own domain gets "api." put in front, while another address
    // is used as it stands, port included. An empty address still gives a URL, one without a host.
    void restBaseUrl_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        const QString domain = QString::fromStdString(Moravel::serviceDomain());
        QTest::newRow("the service's domain")
            << domain << QStringLiteral("https://api.") + domain + "/api/v1/";
        QTest::newRow("host and port") << "127.0.0.1:8443"
                                       << "https://127.0.0.1:8443/api/v1/";
        QTest::newRow("another host") << "files.example.org"
                                      << "https://files.example.org/api/v1/";
        QTest::newRow("empty") << ""
                               << "https:///api/v1/";
    }

    void restBaseUrl() {
        QFETCH(QString, address);
        QFETCH(QString, url);
        // Nothing restores the address afterwards, so later slots cannot count on a particular
        // serverAddr.
        QMoravelSettings::instance()->setServerAddr(address);
        QCOMPARE(QMoravelSettings::instance()->serverUrl(), url);
        QCOMPARE(QString::fromStdString(OptionValue::instance()->serverUrl()), url);
    }

    // The rows step up in character width: ASCII, then U+00E9, which still fits one byte, then
    // U+20AC, which needs one 16-bit unit, then U+1F511, which takes a surrogate pair, so "k", the
    // key sign and "y" make four QChars. Every row has to come back unchanged.
    void passwordScrambling_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("ascii") << "Pa55word!"
                               << "Pa55word!";
        QTest::newRow("latin-1") << QStringLiteral("caf\u00e9") << QStringLiteral("caf\u00e9");
        QTest::newRow("beyond latin-1") << QStringLiteral("a\u20acb") << QStringLiteral("a\u20acb");
        QTest::newRow("beyond the basic plane")
            << QStringLiteral("k\U0001F511y") << QStringLiteral("k\U0001F511y");
    }

    void passwordScrambling() {
        QFETCH(QString, password);
        QFETCH(QString, decoded);
        const QString encoded = QMoravelSettings::encodePassword(password);
        // Every string contains the empty string, so the empty row needs the second condition.
        QVERIFY(!encoded.contains(password) || password.isEmpty());
        QCOMPARE(QMoravelSettings::decodePassword(encoded), decoded);
    }

    // Stores written before keep reading back: passwords that fit one byte per character keep
    // their stored form, and a character that form lost stays lost rather than garbled.
    void storedScrambledFormsStillRead() {
        // Fixed text on both sides, because a round trip alone would still pass if encoding and
        // decoding changed together, and passwords already in settings files would then be
        // unreadable.
        QCOMPARE(QMoravelSettings::encodePassword(QStringLiteral("Pa55word!")),
                 QStringLiteral("98eQkdTN08S+"));
        QCOMPARE(QMoravelSettings::decodePassword(QStringLiteral("98eQkdTN08S+")),
                 QStringLiteral("Pa55word!"));
        // The lost middle character comes back as a NUL that keeps its place: three characters,
        // not "ab".
        QCOMPARE(QMoravelSettings::decodePassword(QStringLiteral("xqbH")),
                 QStringLiteral("a") + QChar(0) + "b");
    }

    void theStoreIsPrivateToItsOwner() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setUserPassword(QStringLiteral("user secret"));
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QFileDevice::Permissions anyone = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // On Unix QFile::permissions() also reports the User flags for whoever runs the program.
        // The mask drops those, so the comparison is between owner read and write and any right of
        // group or others.
        QCOMPARE(QFile::permissions(settings->fileName()) & (ownerOnly | anyone), ownerOnly);
    }

    // A relative CA file is found beside the file that names it, wherever the program started.
    void relativeCaFileIsTakenFromItsSettingsFile() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        const QString started = QDir::currentPath();
        // From the root directory, a path wrongly resolved against the current directory cannot
        // match the expected one.
        QVERIFY(QDir::setCurrent(QDir::rootPath()));
        QSettings system(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Vellmark"),
                         QStringLiteral("Trivane"));
        // This object writes the same file that systemConfigFile() names. The "certs/.." part must
        // be folded away: <dir>/certs/../ca.pem is expected as <dir>/ca.pem.
        system.setValue(QStringLiteral("caFile"), QStringLiteral("certs/../ca.pem"));
        // The order matters: the first sync writes the system-wide file, the second makes the
        // settings object pick up the change.
        system.sync();
        settings->sync();
        QCOMPARE(settings->caFile(),
                 QFileInfo(systemConfigFile()).absolutePath() + QStringLiteral("/ca.pem"));

        // The user's value now wins, and the base folder changes with it to that of the user's
        // file.
        settings->setValue(QStringLiteral("caFile"), QStringLiteral("private/ca.pem"));
        QCOMPARE(settings->caFile(),
                 QFileInfo(settings->fileName()).absolutePath() + QStringLiteral("/private/ca.pem"));

        // Removing the user's key uncovers the system-wide value again, which is set back to what
        // initTestCase wrote.
        settings->remove(QStringLiteral("caFile"));
        system.setValue(QStringLiteral("caFile"), QStringLiteral("/etc/trivane/ca.pem"));
        system.sync();
        settings->sync();
        // Restored ahead of the last comparison, since a failing QCOMPARE returns from the slot at
        // once. That comparison also shows that an absolute path is left as it is.
        QVERIFY(QDir::setCurrent(started));
        QCOMPARE(settings->caFile(), QStringLiteral("/etc/trivane/ca.pem"));
    }

    // Holds where no secret service answers; with one, "ua" and "dp" stay out of the file.
    // Comparing with a fresh encodePassword() call works because equal passwords scramble to equal
    // text.
    void withoutSecretServicePasswordsAreScrambledInTheFile() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setUserPassword(QStringLiteral("user secret"));
        settings->setDevicePassword(QStringLiteral("device secret"));
        QCOMPARE(rawValue(QStringLiteral("ua")),
                 QMoravelSettings::encodePassword(QStringLiteral("user secret")));
        QCOMPARE(rawValue(QStringLiteral("dp")),
                 QMoravelSettings::encodePassword(QStringLiteral("device secret")));
        QCOMPARE(settings->userPassword(), QStringLiteral("user secret"));
        QCOMPARE(settings->devicePassword(), QStringLiteral("device secret"));
        QFile file(settings->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Both passwords contain this word, so one search covers them.
        QVERIFY(!file.readAll().contains("secret"));
    }

    void plainDevicePasswordIsTakenOverOnce() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        // The slot before left "device secret" under "dp". The plain copy takes precedence over
        // it, and the first read moves it, so the second read below can no longer come from this
        // key.
        settings->setValue(QStringLiteral("devicePassword"), QStringLiteral("legacy"));
        QCOMPARE(settings->devicePassword(), QStringLiteral("legacy"));
        QVERIFY(!settings->contains(QStringLiteral("devicePassword")));
        // Kept (scrambled here), so the device can still sign in next time.
        QCOMPARE(settings->devicePassword(), QStringLiteral("legacy"));
    }

    void optionsReadFromWorkerThreadsWhileTheGuiWrites() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        // Everything is captured by reference, so the thread must be joined before these locals go
        // out of scope.
        std::thread reader([&] {
            OptionValue* options = OptionValue::instance();
            while (!stop) {
                (void)options->keepExistingFiles();
                (void)options->downloadPath();
                (void)options->serverUrl();
                (void)options->profileName();
                ++reads;
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 30; ++i) {
            // Even rounds switch overwriting on, odd ones off. The last round is i = 29, so it
            // ends off, with "/tmp/d29" as the folder; the checks after the loop expect just that.
            settings->setEnableOverwriting(i % 2 == 0);
            settings->setDownloadPath(QStringLiteral("/tmp/d%1").arg(i));
            QCoreApplication::processEvents();
        }
        // Stopped and joined before the first check: a failing QVERIFY returns, and destroying a
        // std::thread that is still joinable ends the program.
        stop = true;
        reader.join();
        // Shows that the reader got through at least one full pass, otherwise the slot would prove
        // nothing about reading beside the writes.
        QVERIFY(reads > 0);
        QCOMPARE(OptionValue::instance()->keepExistingFiles(), settings->enableOverwriting() == false);
        QCOMPARE(QString::fromStdWString(OptionValue::instance()->downloadPath()),
                 QStringLiteral("/tmp/d29"));
    }

    void startAtLogOn() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        const QString entry = trivane::platform::startAtLogOnLocation();
        // A path with a space, quotes and a dollar sign, the characters that need care in the Exec
        // line of a desktop entry.
        settings->setValue(QStringLiteral("exepath"), QStringLiteral("/opt/My \"Apps\"/$HOME/trivane"));
        settings->setRunStartUp(true);
        QVERIFY(settings->runStartUp());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The path is quoted because of the space, and escaping happens twice: a quote becomes \"
        // for the Exec rules, then the backslash is doubled for the file's string rules, giving
        // \\" in the file. In the same way $HOME becomes \\$HOME, so it is not expanded. The
        // leading newline ties the match to the start of a line.
        QVERIFY2(text.contains("\nExec=\"/opt/My \\\\\"Apps\\\\\"/\\\\$HOME/trivane\" --tray\n"),
                 text.constData());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));

        // The same QFile is opened again further down, and open() fails on a file that is already
        // open.
        file.close();
        settings->setRunStartUp(false);
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!settings->runStartUp());

        // Without "exepath" the running program starts itself; the file is read anew each time.
        settings->remove(QStringLiteral("exepath"));
        settings->setRunStartUp(true);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
        file.close();
        // Deleted behind the settings' back: runStartUp() must follow the entry itself, not a
        // remembered flag.
        QFile::remove(entry);
        QVERIFY(!settings->runStartUp());
    }
};

TRIVANE_QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
