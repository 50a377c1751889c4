// The Send/Receive and History tabs of the real program, driven through its window under Xvfb
// against the reference service, with trivane-cli as the other device: sending dropped and
// handed-off files, receiving a key, cancelling, a wrong key and a key pushed to this device.
// Each step leaves a screenshot under the build tree for a look at the layout.
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "settings/QMoravelSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <memory>
#include <signal.h>

using namespace testsupport;

namespace {

constexpr int transferTimeoutMs = 180000;
// A key as the service hands it out; the wait view shows "??????" until then.
const QRegularExpression digitsKey(QStringLiteral("^[0-9]{6,8}$"));
// Big enough that a paused sender leaves the receiver in the middle of it.
constexpr qint64 bigFileSize = 48 * 1024 * 1024;

QByteArray randomBytes(qint64 size) {
    QVector<quint32> words(int((size + 3) / 4));
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), int(size));
}

// Holds a CLI transfer where it is, so that the program's view stays in "transfer".
void pause(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGSTOP);
}

void resume(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGCONT);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QString fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

class ProgramTransferTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<ProgramDriver> program;
    QString shots;

    void shoot(const QString& name) {
        QVERIFY2(program->grab(shots + QLatin1Char('/') + name + QStringLiteral(".png")),
                 qPrintable(program->lastError()));
    }

    QString pushedKey; // of the last receive, which the history lists first
    QTemporaryDir downloads;
    QTemporaryDir sources;
    QString bigFile;

    // A CLI sending `paths`; its key, or "" when it printed none.
    std::unique_ptr<QProcess> cliSend(const CliClient& cli, const QStringList& paths, QString* key) {
        auto sender = cli.start(QStringList{QStringLiteral("send"), QStringLiteral("--json")} + paths);
        *key = waitForEvent(*sender, QStringLiteral("key"), programTimeoutMs)
                   .value(QStringLiteral("key"))
                   .toString();
        return sender;
    }

    // Waits for the CLI's first progress report, then holds it there: the transfer has begun
    // and cannot end while the test looks at it.
    static bool pauseOnceMoving(QProcess& cli) {
        if (waitForEvent(cli, QStringLiteral("progress"), transferTimeoutMs).isEmpty())
            return false;
        pause(cli);
        return true;
    }

    // The program receives the big file from a CLI send, held once bytes move; the progress view
    // shows the running transfer with its cancel button.
    void receivePausedCliSend(const CliClient& cli, std::unique_ptr<QProcess>& sender) {
        QString key;
        sender = cliSend(cli, {bigFile}, &key);
        QVERIFY(!key.isEmpty());
        enterKey(key);
        QVERIFY(pauseOnceMoving(*sender));
        QVERIFY2(program->waitForVisible(QStringLiteral("cancelButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
    }

    // Types `key` into the receive pane's field and presses Enter.
    void enterKey(const QString& key) {
        QVERIFY2(program->click(QStringLiteral("keyField")), qPrintable(program->lastError()));
        QVERIFY(program->type(key));
        QVERIFY(program->key(QStringLiteral("Return")));
    }

    // The progress view's line about the transfer: its outcome, or how it goes while it runs.
    QString outcome() {
        return program->property(QStringLiteral("outcomeText"), QStringLiteral("text")).toString();
    }

    QString viewState() {
        return program->property(QStringLiteral("transferView"), QStringLiteral("state")).toString();
    }

    // "Go Main" back to the two panes.
    void goMain() {
        QVERIFY2(program->click(QStringLiteral("goMainButton")), qPrintable(program->lastError()));
        QVERIFY2(program->waitForVisible(QStringLiteral("panes")), qPrintable(program->lastError()));
    }

private slots:
    // A case that failed half-way may leave a transfer on screen: the next case starts from the
    // two panes all the same, so that one fault is reported once.
    void cleanup() {
        if (!QTest::currentTestFailed() || !program)
            return;
        if (program->find(QStringLiteral("transferView/cancelButton")).visible)
            program->click(QStringLiteral("transferView/cancelButton"));
        if (program->waitForVisible(QStringLiteral("goMainButton"), 10000))
            program->click(QStringLiteral("goMainButton"));
        program->waitForVisible(QStringLiteral("panes"), 10000);
    }

    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        QString error;
        service = startServiceForProgram(error);
        QVERIFY2(service, qPrintable(error));
        QMoravelSettings::instance()->setDownloadPath(downloads.path());
        QMoravelSettings::instance()->sync();
        bigFile = sources.filePath(QStringLiteral("big.bin"));
        QVERIFY(writeFile(bigFile, randomBytes(bigFileSize)));
        shots = screenshotFolder(QStringLiteral("transfer"));
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
    }

    void cleanupTestCase() {
        if (program && program->process().state() == QProcess::Running)
            QVERIFY2(program->quit(), qPrintable(program->lastError()));
    }

    // Dropped files are listed (folders and empty files are not), sent under the key the view
    // shows with its countdown and QR image, and arrive unchanged at the CLI; the view reaches
    // "done" and the History tab lists the send.
    void droppedFilesReachTheCli() {
        shoot(QStringLiteral("send-idle"));
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("first.bin"));
        const QString second = folder.filePath(QStringLiteral("second file.txt"));
        QVERIFY(writeFile(first, randomBytes(300000)));
        QVERIFY(writeFile(second, "some text\n"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("empty")), {}));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));

        QVERIFY(!program->find(QStringLiteral("sendButton")).enabled);
        QVERIFY2(
            program->drop(QStringLiteral("transferView"),
                          {fileUrl(first), fileUrl(second), fileUrl(folder.filePath(QStringLiteral("empty"))),
                           fileUrl(folder.filePath(QStringLiteral("sub")))}),
            qPrintable(program->lastError()));
        QVERIFY(program->waitForVisible(QStringLiteral("sendFileTable")));
        QVERIFY2(program->waitForProperty(QStringLiteral("sendFileTable"), QStringLiteral("rowCount"), 2),
                 qPrintable(program->lastError()));
        QVERIFY(program->find(QStringLiteral("sendButton")).enabled);
        shoot(QStringLiteral("send-with-files"));

        QVERIFY(program->click(QStringLiteral("sendButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("waitView")), qPrintable(program->lastError()));
        QString key;
        QVERIFY(ProgramDriver::waitUntil([&] { return (key = shownKey(*program)).contains(digitsKey); }));
        QVERIFY(program->waitUntil([&] {
            return program->property(QStringLiteral("remainingText"), QStringLiteral("text"))
                .toString()
                .contains(QRegularExpression(QStringLiteral("^Time remaining : 0?9:[0-5][0-9]$")));
        }));
        shoot(QStringLiteral("send-key"));

        // A direct key has no web link: there is no QR image to offer, so no QR button.
        QVERIFY(!program->find(QStringLiteral("qrButton")).visible);
        QVERIFY(program->find(QStringLiteral("keyDigits")).visible);

        // Another device nearby: after a refresh the chooser lists it, and once it is chosen the
        // key can be offered to it.
        CliClient neighbour(*service);
        auto announce = neighbour.start({QStringLiteral("nearby"), QStringLiteral("--publish")});
        QVERIFY(announce->waitForFinished(programTimeoutMs));
        QCOMPARE(announce->exitCode(), 0);
        QVERIFY(!program->find(QStringLiteral("sendKeyButton")).enabled);
        QVERIFY(program->waitUntil([&] {
            program->click(QStringLiteral("refreshButton"));
            return program->waitForProperty(QStringLiteral("nearbyTable"), QStringLiteral("rowCount"), 1,
                                            5000);
        }));
        QVERIFY(program->click(QStringLiteral("nearbyTable"), QPointF(80, 36)));
        QVERIFY(program->waitUntil([&] { return program->find(QStringLiteral("sendKeyButton")).enabled; }));
        shoot(QStringLiteral("nearby-chooser"));
        QVERIFY(program->click(QStringLiteral("sendKeyButton")));
        ProgramDriver::Dialog offer;
        QVERIFY2(program->waitForDialog(QStringLiteral("Send Key"), &offer),
                 qPrintable(program->lastError()));
        QVERIFY2(
            offer.text.startsWith(QStringLiteral("Do you really want to send the key(%1) to (").arg(key)),
            qPrintable(offer.text));
        QVERIFY(program->grabDialog(QStringLiteral("Send Key"),
                                    shots + QStringLiteral("/nearby-push-dialog.png")));
        QVERIFY(program->pressDialogButton(QStringLiteral("Send Key"), QStringLiteral("Cancel")));

        CliClient cli(*service);
        QTemporaryDir received;
        auto receiver = cli.start({QStringLiteral("receive"), key, QStringLiteral("--to"), received.path(),
                                   QStringLiteral("--json")});
        const QJsonObject end = waitForEvent(*receiver, QStringLiteral("end"), transferTimeoutMs);
        QCOMPARE(end.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        QVERIFY(receiver->waitForFinished(programTimeoutMs));
        QCOMPARE(fileHash(received.filePath(QStringLiteral("first.bin"))), fileHash(first));
        QCOMPARE(fileHash(received.filePath(QStringLiteral("second file.txt"))), fileHash(second));

        QVERIFY2(program->waitForVisible(QStringLiteral("goMainButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(program->property(QStringLiteral("progressTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Send Files"));
        QCOMPARE(program->property(QStringLiteral("totalProgressText"), QStringLiteral("text")).toString(),
                 QStringLiteral("100%"));
        shoot(QStringLiteral("send-done"));
        goMain();
        QVERIFY(!program->find(QStringLiteral("sendButton")).enabled); // the list was emptied
    }

    // A key the CLI printed, typed into the receive pane: the progress view shows the transfer
    // while it runs, the file lands in the download folder unchanged, and the view ends "done".
    void receivesAKeyTheCliSent() {
        CliClient cli(*service);
        std::unique_ptr<QProcess> sender;
        receivePausedCliSend(cli, sender);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(viewState(), QStringLiteral("transfer"));
        QCOMPARE(program->property(QStringLiteral("progressTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Receive Files"));
        QVERIFY(program->waitUntil([&] {
            return program->property(QStringLiteral("sizeText"), QStringLiteral("text"))
                .toString()
                .endsWith(QStringLiteral(" / 48 MB (1/1)  "));
        }));
        shoot(QStringLiteral("receive-progress"));
        resume(*sender);

        QVERIFY2(program->waitForVisible(QStringLiteral("openFolderButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(viewState(), QStringLiteral("done"));
        QCOMPARE(program->property(QStringLiteral("totalProgressText"), QStringLiteral("text")).toString(),
                 QStringLiteral("100%"));
        QCOMPARE(waitForEvent(*sender, QStringLiteral("end"), transferTimeoutMs)
                     .value(QStringLiteral("result"))
                     .toString(),
                 QStringLiteral("success"));
        QCOMPARE(fileHash(QDir(downloads.path()).filePath(QStringLiteral("big.bin"))), fileHash(bigFile));
        shoot(QStringLiteral("receive-done"));
        goMain();
    }

    // Cancelling a running receive asks first and ends the view in "cancel"; cancelling a key
    // that waits for its receiver withdraws the key.
    void cancelsFromTheView() {
        CliClient cli(*service);
        std::unique_ptr<QProcess> sender;
        receivePausedCliSend(cli, sender);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(program->click(QStringLiteral("cancelButton")));
        ProgramDriver::Dialog question;
        QVERIFY2(program->waitForDialog(QStringLiteral("Cancel"), &question),
                 qPrintable(program->lastError()));
        QCOMPARE(question.text, QStringLiteral("Do you really want to cancel this transmission?"));
        QVERIFY(program->grabDialog(QStringLiteral("Cancel"), shots + QStringLiteral("/cancel-dialog.png")));
        QVERIFY(program->pressDialogButton(QStringLiteral("Cancel"), QStringLiteral("OK")));
        QVERIFY2(program->waitForVisible(QStringLiteral("goMainButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(viewState(), QStringLiteral("cancel"));
        QVERIFY(outcome().startsWith(QStringLiteral("Cancelled: ")));
        QVERIFY(!program->find(QStringLiteral("openFolderButton")).visible);
        shoot(QStringLiteral("receive-cancelled"));
        resume(*sender);
        QVERIFY(sender->waitForFinished(transferTimeoutMs));
        QVERIFY(sender->exitCode() != 0);
        goMain();

        // Files handed over by the file manager's menu are sent at once; the wait is given up
        // from the chooser's "Cancel".
        const QString handed = sources.filePath(QStringLiteral("handed.txt"));
        QVERIFY(writeFile(handed, "handed over\n"));
        QProcess share;
        share.start(QStringLiteral(TRIVANE_SHARE_PATH), {handed});
        QVERIFY(share.waitForFinished(programTimeoutMs));
        QCOMPARE(share.exitCode(), 0);
        QVERIFY2(program->waitForVisible(QStringLiteral("waitView")), qPrintable(program->lastError()));
        QString waiting;
        QVERIFY(ProgramDriver::waitUntil([&] { return (waiting = shownKey(*program)).contains(digitsKey); }));
        QVERIFY(program->click(QStringLiteral("cancelWaitButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("panes")), qPrintable(program->lastError()));
        QTemporaryDir nowhere;
        auto receiver =
            cli.start({QStringLiteral("receive"), waiting, QStringLiteral("--to"), nowhere.path()});
        QVERIFY(receiver->waitForFinished(transferTimeoutMs));
        QVERIFY(receiver->exitCode() != 0);
        QVERIFY(QDir(nowhere.path()).isEmpty());
    }

    // A key nobody sent shows "Invalid Key" until the field is edited again.
    void wrongKeyIsShownUntilTheNextEdit() {
        enterKey(QStringLiteral("000000000"));
        QVERIFY2(program->waitForVisible(QStringLiteral("invalidKeyText"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(viewState(), QStringLiteral("wrong_key"));
        QVERIFY(program->find(QStringLiteral("panes")).visible);
        shoot(QStringLiteral("receive-wrong-key"));
        QVERIFY(program->click(QStringLiteral("keyField")));
        QVERIFY(program->type(QStringLiteral("1")));
        QVERIFY(program->waitForHidden(QStringLiteral("invalidKeyText")));
        QVERIFY(program->key(QStringLiteral("Backspace")));
    }

    // A key pushed to this device by another one is offered in a dialog and received after OK.
    void pushedKeyIsReceivedAfterOk() {
        QMoravelSettings::instance()->sync();
        const QString deviceId = QMoravelSettings::instance()->deviceId();
        QVERIFY(!deviceId.isEmpty());
        CliClient cli(*service);
        const QString pushed = sources.filePath(QStringLiteral("pushed.txt"));
        QVERIFY(writeFile(pushed, randomBytes(5000)));
        QString key;
        auto sender = cliSend(cli, {pushed}, &key);
        QVERIFY(!key.isEmpty());
        pushedKey = key;
        auto push = cli.start({QStringLiteral("push"), key, deviceId});
        QVERIFY(push->waitForFinished(programTimeoutMs));
        QCOMPARE(push->exitCode(), 0);

        ProgramDriver::Dialog offer;
        QVERIFY2(program->waitForDialog(key, &offer, transferTimeoutMs), qPrintable(program->lastError()));
        QVERIFY2(
            offer.text.endsWith(QStringLiteral(" sends a key (%1) to you. Do you receive the key?").arg(key)),
            qPrintable(offer.text));
        QVERIFY(program->grabDialog(key, shots + QStringLiteral("/pushed-key-dialog.png")));
        QVERIFY(program->pressDialogButton(key, QStringLiteral("OK")));
        QVERIFY2(program->waitForVisible(QStringLiteral("openFolderButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(waitForEvent(*sender, QStringLiteral("end"), transferTimeoutMs)
                     .value(QStringLiteral("result"))
                     .toString(),
                 QStringLiteral("success"));
        QCOMPARE(fileHash(QDir(downloads.path()).filePath(QStringLiteral("pushed.txt"))), fileHash(pushed));
        goMain();
    }

    // Every transfer above is recorded, newest first, with its result and its files.
    void historyListsTheTransfers() {
        QVERIFY(program->click(QStringLiteral("historyTab")));
        QVERIFY2(program->waitForVisible(QStringLiteral("historyList")), qPrintable(program->lastError()));
        // send, receive, cancelled receive, pushed receive (a wait given up records nothing)
        const QStringList results = texts({"Done", "Done", "Cancel", "Done"});
        shoot(QStringLiteral("history"));
        QStringList shown;
        for (int id = 1; id <= results.size(); ++id) {
            const QString card = QStringLiteral("historyCard%1").arg(id);
            QVERIFY2(program->waitForVisible(card), qPrintable(program->lastError()));
            shown.append(
                program->property(card + QStringLiteral("/resultText"), QStringLiteral("text")).toString());
        }
        QCOMPARE(shown, results);
        QVERIFY(program->find(QStringLiteral("historyCard2/openFolderButton")).visible);
        QVERIFY(!program->find(QStringLiteral("historyCard1/openFolderButton")).visible);
        QVERIFY(program->click(QStringLiteral("historyCard4/viewFileList")));
        QVERIFY2(program->waitForVisible(QStringLiteral("historyFileWin")), qPrintable(program->lastError()));
        QVERIFY(program->property(QStringLiteral("historyFileWin"), QStringLiteral("title"))
                    .toString()
                    .startsWith(pushedKey + QStringLiteral(": ")));
        QVERIFY(program->grab(shots + QStringLiteral("/history-file-list.png"),
                              QStringLiteral("historyFileWin")));
        QVERIFY(program->click(QStringLiteral("transferTab")));
        QVERIFY(program->waitForVisible(QStringLiteral("panes")));
    }

    // "Save 24hr" stores the files on the service: the view shows the key, its short link and
    // expiry, the CLI can fetch them by the key, and "Go History" shows the record.
    void storedUploadShowsItsKeyAndLink() {
        const QString stored = sources.filePath(QStringLiteral("stored.bin"));
        QVERIFY(writeFile(stored, randomBytes(70000)));
        QVERIFY(program->drop(QStringLiteral("transferView"), {fileUrl(stored)}));
        QVERIFY(program->waitUntil([&] { return program->find(QStringLiteral("save24Button")).enabled; }));
        QVERIFY(program->click(QStringLiteral("save24Button")));
        QVERIFY2(program->waitForVisible(QStringLiteral("goHistoryButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(viewState(), QStringLiteral("done"));
        QCOMPARE(program->property(QStringLiteral("progressTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Save 24hr"));
        QVERIFY(program->find(QStringLiteral("storedUploadBox")).visible);
        // The full link shows at once; the short one replaces it once the upload is recorded.
        QVERIFY(program->waitUntil([&] { return program->find(QStringLiteral("historyCard5")).found; }));
        const QString link =
            program->property(QStringLiteral("shortLinkText"), QStringLiteral("text")).toString();
        QVERIFY2(link.startsWith(QStringLiteral("URL : https://")), qPrintable(link));
        const QString key =
            program->property(QStringLiteral("storedKeyText"), QStringLiteral("text")).toString();
        QVERIFY2(!key.isEmpty() && key != QStringLiteral("??????"), qPrintable(key));
        shoot(QStringLiteral("save-done"));

        CliClient cli(*service);
        QTemporaryDir received;
        auto receiver = cli.start({QStringLiteral("receive"), key, QStringLiteral("--to"), received.path(),
                                   QStringLiteral("--json")});
        QCOMPARE(waitForEvent(*receiver, QStringLiteral("end"), transferTimeoutMs)
                     .value(QStringLiteral("result"))
                     .toString(),
                 QStringLiteral("success"));
        QCOMPARE(fileHash(received.filePath(QStringLiteral("stored.bin"))), fileHash(stored));

        QVERIFY(program->click(QStringLiteral("goHistoryButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("historyList")), qPrintable(program->lastError()));
        QCOMPARE(
            program->property(QStringLiteral("historyCard5/linkText"), QStringLiteral("text")).toString(),
            QStringLiteral("(") + link.mid(6) + QStringLiteral(")"));
        QVERIFY(program->find(QStringLiteral("historyCard5/copyLinkButton")).visible);
        shoot(QStringLiteral("history-save"));
        QVERIFY(program->click(QStringLiteral("transferTab")));
        QVERIFY(program->waitForVisible(QStringLiteral("panes")));

        // The next stored upload never shows the link of this one, while it runs or after.
        QVERIFY(program->drop(QStringLiteral("transferView"), {fileUrl(bigFile)}));
        QVERIFY(program->waitUntil([&] { return program->find(QStringLiteral("save24Button")).enabled; }));
        QVERIFY(program->click(QStringLiteral("save24Button")));
        // On loopback the upload may end between two looks, so each look before the end counts,
        // whether it caught the transfer or the moments before it.
        bool sawOldLink = false;
        QVERIFY(program->waitUntil(
            [&] {
                const QString state = viewState();
                if (state != QLatin1String("done"))
                    sawOldLink = sawOldLink ||
                                 program->property(QStringLiteral("shortLinkText"), QStringLiteral("text"))
                                         .toString() == link;
                return state == QLatin1String("done") && program->find(QStringLiteral("historyCard6")).found;
            },
            transferTimeoutMs));
        QVERIFY(!sawOldLink);
        QVERIFY(program->waitUntil([&] { return program->find(QStringLiteral("historyCard6")).found; }));
        const QString next =
            program->property(QStringLiteral("shortLinkText"), QStringLiteral("text")).toString();
        QVERIFY2(next != link, qPrintable(next));
        QVERIFY(outcome().startsWith(QStringLiteral("Done: ")));
        shoot(QStringLiteral("save-again-done"));
        goMain();
    }

    // A receiver that disappears in the middle of a send ends the view in "error".
    void lostReceiverEndsTheSendInError() {
        QVERIFY(program->drop(QStringLiteral("transferView"), {fileUrl(bigFile)}));
        QVERIFY(program->click(QStringLiteral("sendButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("waitView")), qPrintable(program->lastError()));
        QString key;
        QVERIFY(ProgramDriver::waitUntil([&] { return (key = shownKey(*program)).contains(digitsKey); }));
        CliClient cli(*service);
        QTemporaryDir received;
        auto receiver = cli.start({QStringLiteral("receive"), key, QStringLiteral("--to"), received.path(),
                                   QStringLiteral("--json")});
        QVERIFY(pauseOnceMoving(*receiver));
        QVERIFY2(program->waitForVisible(QStringLiteral("cancelButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(program->property(QStringLiteral("progressTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Send Files"));
        shoot(QStringLiteral("send-progress"));
        receiver->kill();
        QVERIFY(receiver->waitForFinished(programTimeoutMs));
        QVERIFY2(program->waitForVisible(QStringLiteral("goMainButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(viewState(), QStringLiteral("error"));
        QVERIFY2(outcome().contains(QStringLiteral("the other device went away")), qPrintable(outcome()));
        shoot(QStringLiteral("send-error"));
        goMain();
    }

    // A sender that vanishes in the middle of a receive: the view says the connection was lost
    // and which attempt it is on, instead of a frozen bar; a pushed key accepted meanwhile is
    // refused with a word rather than dropped.
    void aVanishedSenderIsWaitedForAndSaid() {
        CliClient cli(*service);
        std::unique_ptr<QProcess> sender;
        receivePausedCliSend(cli, sender);
        if (QTest::currentTestFailed())
            return;

        QMoravelSettings::instance()->sync();
        const QString deviceId = QMoravelSettings::instance()->deviceId();
        CliClient other(*service);
        const QString pushed = sources.filePath(QStringLiteral("pushed-late.txt"));
        QVERIFY(writeFile(pushed, "late\n"));
        QString lateKey;
        auto lateSender = cliSend(other, {pushed}, &lateKey);
        QVERIFY(!lateKey.isEmpty());
        auto push = other.start({QStringLiteral("push"), lateKey, deviceId});
        QVERIFY(push->waitForFinished(programTimeoutMs));
        QVERIFY2(program->waitForDialog(lateKey, nullptr, transferTimeoutMs),
                 qPrintable(program->lastError()));
        QVERIFY(program->pressDialogButton(lateKey, QStringLiteral("OK")));
        ProgramDriver::Dialog refused;
        QVERIFY2(program->waitForDialog(QStringLiteral("Key not received"), &refused),
                 qPrintable(program->lastError()));
        QVERIFY2(refused.text.contains(QStringLiteral("the key %1 was not received").arg(lateKey)),
                 qPrintable(refused.text));
        QVERIFY(program->grabDialog(QStringLiteral("Key not received"),
                                    shots + QStringLiteral("/pushed-key-refused.png")));
        QVERIFY(program->pressDialogButton(QStringLiteral("Key not received"), QStringLiteral("OK")));
        lateSender->kill();
        lateSender->waitForFinished(programTimeoutMs);

        sender->kill();
        QVERIFY(sender->waitForFinished(programTimeoutMs));
        const QRegularExpression waiting(
            QStringLiteral("^Connection lost, waiting for the other device, try [2-6] of 6$"));
        QVERIFY2(program->waitUntil([&] { return outcome().contains(waiting); }, transferTimeoutMs),
                 qPrintable(outcome()));
        QCOMPARE(viewState(), QStringLiteral("transfer"));
        shoot(QStringLiteral("receive-peer-lost"));
        QVERIFY(program->click(QStringLiteral("cancelButton")));
        QVERIFY2(program->waitForDialog(QStringLiteral("Cancel")), qPrintable(program->lastError()));
        QVERIFY(program->pressDialogButton(QStringLiteral("Cancel"), QStringLiteral("OK")));
        QVERIFY2(program->waitForVisible(QStringLiteral("goMainButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        goMain();
    }

    // A key-mode change makes a new key for the same files, also for files the file manager
    // handed over (no list in the window holds them); the next wait shows the mode the key has.
    void keyModesFollowTheKey() {
        const QString handed = sources.filePath(QStringLiteral("handed-secure.txt"));
        QVERIFY(writeFile(handed, randomBytes(4000)));
        QProcess share;
        share.start(QStringLiteral(TRIVANE_SHARE_PATH), {handed});
        QVERIFY(share.waitForFinished(programTimeoutMs));
        QCOMPARE(share.exitCode(), 0);
        QVERIFY2(program->waitForVisible(QStringLiteral("waitView")), qPrintable(program->lastError()));
        QString plain;
        QVERIFY(ProgramDriver::waitUntil([&] { return (plain = shownKey(*program)).contains(digitsKey); }));

        QVERIFY(program->click(QStringLiteral("secureButton")));
        QString secure;
        QVERIFY(ProgramDriver::waitUntil([&] {
            secure = program->property(QStringLiteral("keyDigit0"), QStringLiteral("key")).toString();
            return !secure.isEmpty() && secure != QStringLiteral("??????") && secure != plain;
        }));
        QVERIFY(program->find(QStringLiteral("waitView")).visible);
        QCOMPARE(program->property(QStringLiteral("waitView"), QStringLiteral("selectedBtn")).toString(),
                 QStringLiteral("secure"));
        shoot(QStringLiteral("send-handed-secure"));
        CliClient cli(*service);
        QTemporaryDir received;
        auto receiver = cli.start({QStringLiteral("receive"), secure, QStringLiteral("--to"), received.path(),
                                   QStringLiteral("--json")});
        QCOMPARE(waitForEvent(*receiver, QStringLiteral("end"), transferTimeoutMs)
                     .value(QStringLiteral("result"))
                     .toString(),
                 QStringLiteral("success"));
        QCOMPARE(fileHash(received.filePath(QStringLiteral("handed-secure.txt"))), fileHash(handed));
        QVERIFY2(program->waitForVisible(QStringLiteral("goMainButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        goMain();

        // The next send keeps the secure mode, and its buttons say so.
        QVERIFY(program->drop(QStringLiteral("transferView"), {fileUrl(handed)}));
        QVERIFY(program->waitUntil([&] { return program->find(QStringLiteral("sendButton")).enabled; }));
        QVERIFY(program->click(QStringLiteral("sendButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("waitView")), qPrintable(program->lastError()));
        QCOMPARE(program->property(QStringLiteral("waitView"), QStringLiteral("selectedBtn")).toString(),
                 QStringLiteral("secure"));
        QVERIFY(program->click(QStringLiteral("numberButton")));
        QVERIFY(ProgramDriver::waitUntil([&] { return shownKey(*program).contains(digitsKey); }));
        shoot(QStringLiteral("send-back-to-number"));
        QVERIFY(program->click(QStringLiteral("cancelWaitButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("panes")), qPrintable(program->lastError()));
    }
};

TRIVANE_QTEST_MAIN(ProgramTransferTest)
#include "program_transfer_test.moc"
