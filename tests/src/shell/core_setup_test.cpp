// What start-up hands the core: the log sinks, the program's description and the API key.
#include "support/TestMain.h"

#include "platform/OsName.h"
#include "settings/QMoravelSettings.h"
#include "shell/CoreSetup.h"
#include "shell/LogSinks.h"

#include <QProcess>

#include "task/Hooks.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A message handler is a plain function pointer and can capture nothing, so the recorded lines
// live at namespace scope. Tests clear the list before they install the recorder.
QStringList messages;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    messages.append(text);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the settings instance is shared by
// them all. What one test stores is therefore seen by those after it, so a new test that writes
// settings should be placed with care.
class CoreSetupTest : public QObject {
    Q_OBJECT
private slots:
    // The first start makes the settings folder and file, for their owner alone.
    void aFreshStoreIsPrivateToItsOwner() {
        const QString file = QMoravelSettings::instance()->fileName();
        // On Unix, Qt also reports what the current user may do, in separate User flags. Masking
        // with these nine bits leaves only the mode itself: 0700 for the folder and 0600 for the
        // file.
        const QFileDevice::Permissions all =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(QFileInfo(file).absolutePath()) & all,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(QFile::permissions(file) & all, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Changing a setting must not widen the mode the file was created with.
        QMoravelSettings::instance()->setProfileName(QStringLiteral("written"));
        QCOMPARE(QFile::permissions(file) & all, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void logLinesAreQuotedOnTheDebugChannel() {
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
        installLogSinks();
        Moravel::logMessage("[REQ] https://127.0.0.1/api/v1/key/create => {}\n");
        Moravel::logMessageW(L"Listen port: 8080 \u00e9\n");
        printLog(0, "bad \xff utf-8");
        // Restored before the comparisons, since a failing one returns from the function at once
        // and would leave the recorder installed for later tests.
        qInstallMessageHandler(previous);
        QCOMPARE(messages.size(), 3);
        // The text is logged in quoted form, so the closing newline appears as a backslash and an
        // n inside the quotes.
        QCOMPARE(messages[0], QStringLiteral("\"[REQ] https://127.0.0.1/api/v1/key/create => {}\\n\""));
        QCOMPARE(messages[1], QStringLiteral("\"Listen port: 8080 \u00e9\\n\""));
        // Only the start is compared, which leaves open how the invalid byte is shown.
        QVERIFY(messages[2].startsWith(QStringLiteral("\"bad ")));
    }

    void programDescription() {
        setApplicationIdentity();
        describeProgramToCore();
        QCOMPARE(Moravel::appName, std::string("Trivane Desktop"));
        QCOMPARE(Moravel::appVersion, std::string("0.9.27"));
        // The system's name as a shell reads the same file: an independent reading of its quoting.
        QProcess shell;
        // printf adds no newline, so the output can be compared untrimmed. If the file cannot be
        // read, nothing is printed, and the check for an empty name stops two empty strings from
        // passing as equal.
        shell.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral(". /etc/os-release && printf %s \"$PRETTY_NAME\"")});
        QVERIFY(shell.waitForFinished(30000));
        const QString prettyName = QString::fromUtf8(shell.readAllStandardOutput());
        QVERIFY(!prettyName.isEmpty());
        QCOMPARE(QString::fromStdString(Moravel::osVersion), prettyName);
        QVERIFY(Moravel::deviceLanguage.empty());
    }

    // Needs a store without an API key, so no earlier test may write one. The second half stores a
    // key and hands it over again, which must replace the empty one.
    void missingApiKeyIsExplained() {
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
        handApiKeyToCore();
        qInstallMessageHandler(previous);
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].contains(QStringLiteral("No API key")));
        QCOMPARE(Moravel::apiKey(), std::string());

        QMoravelSettings::instance()->setValue(QStringLiteral("apiKey"),
                                               QStringLiteral("0123456789abcdef0123456789abcdef"));
        handApiKeyToCore();
        QCOMPARE(Moravel::apiKey(), std::string("0123456789abcdef0123456789abcdef"));
    }

    // Qt Test calls this first, then runs osReleasePrettyName() once for each row.
    void osReleasePrettyName_data() {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("name");
        QTest::newRow("double quotes")
            << QByteArray("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
            << "Debian GNU/Linux 12 (bookworm)";
        QTest::newRow("single quotes") << QByteArray("PRETTY_NAME='Fedora Linux 40'") << "Fedora Linux 40";
        QTest::newRow("no quotes") << QByteArray("PRETTY_NAME=Alpine") << "Alpine";
        // Without the C++ escaping, the file's value is "My \"OS\" 1" in double quotes, and the
        // inner backslashes must go.
        QTest::newRow("escapes") << QByteArray("PRETTY_NAME=\"My \\\"OS\\\" 1\"") << "My \"OS\" 1";
        // NAME alone gives an empty result; it does not stand in for PRETTY_NAME.
        QTest::newRow("missing") << QByteArray("NAME=Debian\n") << "";
    }

    void osReleasePrettyName() {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, name);
        QCOMPARE(trivane::platform::prettyNameOf(osRelease), name);
    }
};

TRIVANE_QTEST_MAIN(CoreSetupTest)
#include "core_setup_test.moc"
