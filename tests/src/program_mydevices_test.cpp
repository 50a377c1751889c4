// The real program, signed in, answering another device of the same account
// (trivane-cli) that sends files to it and fetches files from it.
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "QMoravelSettings.h"
#include "QUserTask.h"
#include "platform/WindowMessage.h"

#include "task/BaseTask.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace testsupport;

namespace {

constexpr int timeoutMs = 60000;
const QString windowTitle = QStringLiteral("Trivane Desktop");
const QString userId = QStringLiteral("ann@example.com");
const QString password = QStringLiteral("correct horse");
const QString otherProfile = QStringLiteral("Ann's laptop");

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray patterned(int size, int step) {
    QByteArray content;
    for (int i = 0; i < size; ++i)
        content.append(char(i * step % 251));
    return content;
}

bool finishes(QProcess& process) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

} // namespace

class ProgramMyDevicesTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<CliClient> other;
    std::unique_ptr<QProcess> program;
    QTemporaryDir folder;
    QString programDeviceId;

    QString mine() const { return folder.path() + QStringLiteral("/mine"); }

    template <class Start> void runToEnd(QMoravelTask& task, Start start) {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(task.task() && !task.task()->isRunning(), timeoutMs);
        QCoreApplication::sendPostedEvents();
    }

    // Creates the account and signs this device in through the settings the program shares.
    void signIn() {
        QUserTask user;
        runToEnd(user, [&] { user.signup(userId, password); });
        QCOMPARE(user.state(), QStringLiteral("done"));
        runToEnd(user, [&] { user.signin(userId, password); });
        QCOMPARE(user.state(), QStringLiteral("logon"));
        programDeviceId = QMoravelSettings::instance()->deviceId();
        QVERIFY(!programDeviceId.isEmpty());

        other = std::make_unique<CliClient>(*service);
        QFile config(other->home() + QStringLiteral("/trivane/cli.conf"));
        QVERIFY(config.open(QIODevice::Append));
        config.write("profile-name = " + otherProfile.toUtf8() + "\n");
        config.close();
        auto login = other->start(
            {QStringLiteral("login"), userId, QStringLiteral("--password-fd"), QStringLiteral("0")});
        login->write((password + QStringLiteral("\n")).toUtf8());
        login->closeWriteChannel();
        QVERIFY(finishes(*login));
        QVERIFY2(login->exitCode() == 0, login->readAllStandardError().constData());
    }

    void startProgram() {
        program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QStringLiteral(TRIVANE_PROGRAM_PATH), QStringList());
        QVERIFY(program->waitForStarted(timeoutMs));
    }

    // A CLI command run to its end; its standard output.
    QByteArray runCli(const QStringList& arguments) {
        auto process = other->start(arguments);
        if (!finishes(*process))
            return "<still running>";
        const QByteArray errors = process->readAllStandardError();
        if (process->exitCode() != 0)
            return "<failed: " + errors + ">";
        return process->readAllStandardOutput();
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under xvfb-run)");
        service = std::make_unique<ServiceProcess>(
            QStringList{QStringLiteral("--push-timeout"), QStringLiteral("2")});
        QVERIFY2(service->started(), qPrintable(service->errors));
        useService(*service);
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setPushServerAddr(service->address);
        settings->setMyDirectoryPath(mine());
        settings->setUseSystemTray(false);
        signIn();
        startProgram();
    }

    void cleanupTestCase() {
        if (program && program->state() != QProcess::NotRunning) {
            trivane::platform::postWindowMessage(windowTitle, trivane::platform::Message::Quit);
            if (!program->waitForFinished(timeoutMs))
                program->kill();
        }
    }

    // The other device sends into a folder of this one's shared folder and fetches from it: the
    // program answers both through its push channel.
    void programAnswersTheOtherDevice() {
        QVERIFY(program);
        const QByteArray sent = patterned(300000, 7);
        writeFile(folder.path() + QStringLiteral("/cli/put.bin"), sent);
        const QByteArray put =
            runCli({QStringLiteral("put"), programDeviceId, folder.path() + QStringLiteral("/cli/put.bin"),
                    QStringLiteral("--to"), QStringLiteral("/inbox")});
        QVERIFY2(!put.startsWith('<'), put.constData());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(mine() + QStringLiteral("/inbox/put.bin")), sent, timeoutMs);

        const QByteArray offered = patterned(200000, 13);
        writeFile(mine() + QStringLiteral("/docs/offered.bin"), offered);
        const QByteArray got =
            runCli({QStringLiteral("get"), programDeviceId, QStringLiteral("/docs/offered.bin"),
                    QStringLiteral("--to"), folder.path() + QStringLiteral("/fetched")});
        QVERIFY2(!got.startsWith('<'), got.constData());
        QCOMPARE(readFile(folder.path() + QStringLiteral("/fetched/offered.bin")), offered);
    }
};

TRIVANE_QTEST_MAIN(ProgramMyDevicesTest)
#include "program_mydevices_test.moc"
