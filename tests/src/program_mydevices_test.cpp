// The real program under Xvfb, signed in, with another device of the same account played by
// trivane-cli: the program answers that device's sends and fetches, and its My Devices tab lists
// the device, browses its shared folder, uploads to it and fetches from it. Each state leaves a
// screenshot under the build tree.
#include "support/Files.h"
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"
#include "support/X11Windows.h"

#include "bridge/QUserTask.h"
#include "settings/QMoravelSettings.h"

#include "task/BaseTask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace testsupport;

namespace {

// Milliseconds, so one minute: the limit for each single wait on a process or a file, not for a
// whole test.
constexpr int timeoutMs = 60000;
const QString userId = QStringLiteral("ann@example.com");
const QString password = QStringLiteral("correct horse");
// Written to the CLI's configuration and then looked for in the program: as the start of the peer
// name on cards and in history rows, as the start of the entry in the device chooser, and by its
// first letter when that entry is picked with the keyboard.
const QString otherProfile = QStringLiteral("Ann's laptop");

// Byte i is i * step modulo 251: with step 7 the content starts 0, 7, 14, and byte 36 is 252 % 251
// = 1. As 251 is prime, the steps used here run through all 251 values before repeating, and a
// different step gives different content, so mixed-up files show. size * step must fit in an int;
// the largest here is about 2.1 million for 300000 bytes and 2.6 million for 200000.
QByteArray patterned(int size, int step) {
    QByteArray content;
    for (int i = 0; i < size; ++i)
        content.append(char(i * step % 251));
    return content;
}

// waitForFinished() returns false for a process that has already ended, so the state is asked
// first. True says only that the process is not running; whether it succeeded is for the caller to
// read from the exit code.
bool finishes(QProcess& process) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

} // namespace

// The two tests build on each other. initTestCase() signs both devices in and starts the listener
// and then the program; programAnswersTheOtherDevice() leaves three history rows, and
// panesAgainstTheOtherDevice() counts them together with its own two. Adding a transfer to the
// first test therefore changes what both must expect.
class ProgramMyDevicesTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    // The second device of the account. Its login is made once in signIn(), and the later commands
    // (listen, put, get) are started through the same client.
    std::unique_ptr<CliClient> other;
    std::unique_ptr<QProcess> listening;
    std::unique_ptr<ProgramDriver> program;
    // Root of the files on both sides: mine() and otherShared() are the two shared folders, next
    // to cli/ for what the CLI sends and fetched/ for what it gets.
    QTemporaryDir folder;
    // Known only after the sign-in; the CLI names the program by it as the target of put and get.
    QString programDeviceId;
    QString shots;

    QString mine() const { return folder.path() + QStringLiteral("/mine"); }
    QString otherShared() const { return folder.path() + QStringLiteral("/other-shared"); }

    void shoot(const QString& name, const QString& window = {}) {
        QVERIFY2(program->grab(shots + QLatin1Char('/') + name + QStringLiteral(".png"), window),
                 qPrintable(program->lastError()));
    }

    QString textOf(const QString& path) { return program->property(path, QStringLiteral("text")).toString(); }

    // The names a table shows, row by row.
    QStringList rows(const QString& table, const QString& cell) {
        QStringList names;
        // Cells are addressed by number, as in remoteTable/remoteName0, and the first one that is
        // not visible ends the list. At most 50 rows are read, and rows scrolled out of view may
        // be missed, so the tests keep their folders small.
        for (int row = 0; row < 50; ++row) {
            const QString path = table + QLatin1Char('/') + cell + QString::number(row);
            if (!program->find(path).visible)
                break;
            names << textOf(path);
        }
        return names;
    }

    // Waits until the table shows `wanted` (in any order), and takes clicks (not while a listing loads).
    bool showsRows(const QString& table, const QString& cell, const QStringList& wanted) {
        QStringList last;
        const bool shown = ProgramDriver::waitUntil([&] {
            // A disabled table is still loading, and its rows may belong to the folder shown
            // before.
            if (!program->find(table).enabled)
                return false;
            last = rows(table, cell);
            // Only the names read from the table are sorted, so `wanted` itself has to be passed
            // in sorted order, such as "..", "hello.txt", "photos"; any other order never matches.
            last.sort();
            return last == wanted;
        });
        // On a timeout, logs the rows last read while the table was enabled, since the caller's
        // QVERIFY would report only false.
        if (!shown)
            qWarning().noquote() << table << "shows" << last.join(QStringLiteral(", "));
        return shown;
    }

    // An empty path means that no row shows the name. Row numbers change with each listing, so the
    // path is to be used at once and not kept.
    QString rowPath(const QString& table, const QString& cell, const QString& name) {
        const int row = int(rows(table, cell).indexOf(name));
        return row < 0 ? QString() : table + QLatin1Char('/') + cell + QString::number(row);
    }

    // Clicks the row showing `name` until the table has it as its current row (a click right
    // after another table had the focus may only move the focus).
    bool selectRow(const QString& table, const QString& cell, const QString& name) {
        // The row is looked up once and its number is used for all attempts, so the listing must
        // have settled before; a name that is not shown gives false without a click.
        const int row = int(rows(table, cell).indexOf(name));
        if (row < 0)
            return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!program->click(table + QLatin1Char('/') + cell + QString::number(row)))
                return false;
            // Each of the three attempts has two seconds to show up as currentRow before the row
            // is clicked again.
            if (ProgramDriver::waitUntil(
                    [&] { return program->property(table, QStringLiteral("currentRow")).toInt() == row; },
                    2000))
                return true;
        }
        return false;
    }

    // Rows the history keeps of my-device transfers: "type|result|profile name / device name".
    QStringList historyRows() {
        QStringList found;
        // Searches the whole data folder for databases instead of naming the program's own file.
        // One that lacks the two tables adds nothing, because the query fails and next() then
        // returns false.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QDirIterator files(data, {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            {
                // The block around this ends the lives of `db` and `query` before removeDatabase()
                // below; Qt warns about a connection still in use if either is left.
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history"));
                db.setDatabaseName(file);
                if (db.open()) {
                    QSqlQuery query(db);
                    // The inner join leaves out history rows without a peer. No order is asked
                    // for, so callers sort or filter the result.
                    query.exec(QStringLiteral(
                        "SELECT h.type, h.result, p.profile_name, p.device_name FROM history h "
                        "JOIN history_peer p ON p.history_id = h.id"));
                    while (query.next())
                        found << query.value(0).toString() + QLatin1Char('|') + query.value(1).toString() +
                                     QLatin1Char('|') + query.value(2).toString() + QStringLiteral(" / ") +
                                     query.value(3).toString();
                }
            }
            // Frees the connection name, which the next file uses again.
            QSqlDatabase::removeDatabase(QStringLiteral("history"));
        }
        return found;
    }

    // task.task() may still be null right after the start, so both conditions are polled while
    // events are processed. The final sendPostedEvents() delivers what is still queued for this
    // thread, so that a caller reading state() next sees the outcome.
    template <class Start> void runToEnd(QMoravelTask& task, Start start) {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(task.task() && !task.task()->isRunning(), timeoutMs);
        QCoreApplication::sendPostedEvents();
    }

    // Creates the account and signs this device in through the settings the program shares.
    void signIn() {
        // One task object is used for both steps, in this order, as the account must exist before
        // the device can sign in to it. The expected state differs: "done" after signing up,
        // "logon" after signing in.
        QUserTask user;
        runToEnd(user, [&] { user.signup(userId, password); });
        QCOMPARE(user.state(), QStringLiteral("done"));
        runToEnd(user, [&] { user.signin(userId, password); });
        QCOMPARE(user.state(), QStringLiteral("logon"));
        programDeviceId = QMoravelSettings::instance()->deviceId();
        QVERIFY(!programDeviceId.isEmpty());

        other = std::make_unique<CliClient>(*service);
        QFile config(other->home() + QStringLiteral("/trivane/cli.conf"));
        // Opened for appending, so that what the file already holds stays. The name is written
        // before the login, the first command the CLI runs here.
        QVERIFY(config.open(QIODevice::Append));
        config.write("profile-name = " + otherProfile.toUtf8() + "\n");
        config.close();
        // File descriptor 0 is standard input: the password is written there and so does not
        // appear among the process arguments.
        auto login = other->start(
            {QStringLiteral("login"), userId, QStringLiteral("--password-fd"), QStringLiteral("0")});
        login->write((password + QStringLiteral("\n")).toUtf8());
        // Ends the CLI's input after the password line, so a further read there meets the end of
        // the input instead of waiting.
        login->closeWriteChannel();
        QVERIFY(finishes(*login));
        QVERIFY2(login->exitCode() == 0, login->readAllStandardError().constData());
    }

    // A CLI command run to its end; its standard output.
    QByteArray runCli(const QStringList& arguments) {
        // Failures come back as text starting with '<', which the callers test for and print, so a
        // command used this way must not start its normal output with that character. A time-out
        // and a non-zero exit code both count as failures.
        auto process = other->start(arguments);
        if (!finishes(*process))
            return "<still running>";
        const QByteArray errors = process->readAllStandardError();
        if (process->exitCode() != 0)
            return "<failed: " + errors + ">";
        return process->readAllStandardOutput();
    }

private slots:
    // The order matters: the service has to run before the sign-in, and the account and the
    // settings have to be complete before the program starts, because it shares them.
    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        service = std::make_unique<ServiceProcess>(
            QStringList{QStringLiteral("--push-timeout"), QStringLiteral("2")});
        QVERIFY2(service->started(), qPrintable(service->errors));
        useService(*service);
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setPushServerAddr(service->address);
        settings->setMyDirectoryPath(mine());
        QDir().mkpath(mine()); // the local pane lists a folder that exists when the program starts
        settings->setUseSystemTray(false);
        settings->setProfileName(QStringLiteral("Desk"));
        signIn();
        // Writes the settings out now; the program is another process and sees only what has
        // reached the storage.
        settings->sync();
        QDir().mkpath(otherShared());
        // The listener runs until cleanupTestCase(). Waiting for its "listening" event makes sure
        // that the other device is ready before the program is started.
        listening = other->start(
            {QStringLiteral("listen"), QStringLiteral("--json"), QStringLiteral("--shared"), otherShared()});
        QVERIFY2(!waitForEvent(*listening, QStringLiteral("listening"), timeoutMs).isEmpty(),
                 listening->readAllStandardError().constData());
        shots = screenshotFolder(QStringLiteral("mydevices"));
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
    }

    // Either pointer may be null when initTestCase() ended early. Both processes are ended here
    // because `folder`, declared after them, is destroyed first and takes the directories they
    // work in with it.
    void cleanupTestCase() {
        if (program && program->process().state() == QProcess::Running)
            QVERIFY2(program->quit(), qPrintable(program->lastError()));
        if (listening) {
            listening->terminate();
            listening->waitForFinished(timeoutMs);
        }
    }

    // The other device sends into a folder of this one's shared folder and fetches from it: the
    // program answers both through its push channel.
    void programAnswersTheOtherDevice() {
        QVERIFY(program);
        const QByteArray sent = patterned(300000, 7);
        writeFile(folder.path() + QStringLiteral("/cli/put.bin"), sent);
        // "--to /inbox" is taken from the root of the program's shared folder, so the file is
        // expected at mine()/inbox/put.bin.
        const QByteArray put =
            runCli({QStringLiteral("put"), programDeviceId, folder.path() + QStringLiteral("/cli/put.bin"),
                    QStringLiteral("--to"), QStringLiteral("/inbox")});
        QVERIFY2(!put.startsWith('<'), put.constData());
        // Polled, because the CLI may be done before the program has finished writing the file.
        // The fetch below needs no polling: there the CLI itself writes the file and has already
        // ended.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(mine() + QStringLiteral("/inbox/put.bin")), sent, timeoutMs);

        const QByteArray offered = patterned(200000, 13);
        writeFile(mine() + QStringLiteral("/docs/offered.bin"), offered);
        const QByteArray got =
            runCli({QStringLiteral("get"), programDeviceId, QStringLiteral("/docs/offered.bin"),
                    QStringLiteral("--to"), folder.path() + QStringLiteral("/fetched")});
        QVERIFY2(!got.startsWith('<'), got.constData());
        QCOMPARE(readFile(folder.path() + QStringLiteral("/fetched/offered.bin")), offered);

        // A folder outside the shared folder is refused; the CLI's send then fails too.
        writeFile(folder.path() + QStringLiteral("/cli/escape.txt"), "escape\n");
        // From mine(), "/../outside" would lead to the sibling folder `outside`, which is where
        // the next line looks. The command's result is not checked, but the attempt counts: it
        // gives the "Failed" card and history row expected further down.
        runCli({QStringLiteral("put"), programDeviceId, folder.path() + QStringLiteral("/cli/escape.txt"),
                QStringLiteral("--to"), QStringLiteral("/../outside")});
        QVERIFY(!QFile::exists(folder.path() + QStringLiteral("/outside/escape.txt")));

        // Each answer is a card of the transfer list, naming the other device, and is in the history.
        QVERIFY2(program->click(QStringLiteral("navigationView/myDeviceTab")),
                 qPrintable(program->lastError()));
        QVERIFY2(program->click(QStringLiteral("myDeviceView/detailsButton")),
                 qPrintable(program->lastError()));
        QVERIFY2(program->waitForVisible(QStringLiteral("cardList")), qPrintable(program->lastError()));
        // Newest first: the refused send, the fetch, the send.
        const QString peer = otherProfile + QStringLiteral(" / ");
        QStringList results;
        // The three texts are read afresh on each poll and compared as a whole, as the cards may
        // appear or change one after the other.
        QVERIFY(ProgramDriver::waitUntil([&] {
            results.clear();
            for (int card = 0; card < 3; ++card)
                results << textOf(QStringLiteral("cardList/card%1/statusLeft").arg(card));
            return results ==
                   QStringList{QStringLiteral("Failed"), QStringLiteral("Done"), QStringLiteral("Done")};
        }));
        for (int card = 0; card < 3; ++card)
            QVERIFY2(textOf(QStringLiteral("cardList/card%1/peerName").arg(card)).startsWith(peer),
                     qPrintable(textOf(QStringLiteral("cardList/card%1/peerName").arg(card))));
        shoot(QStringLiteral("answers-cards"));
        QStringList history;
        // Waits for at least three rows and then asks for exactly three, so an additional row
        // fails instead of being overlooked.
        QVERIFY(ProgramDriver::waitUntil([&] { return (history = historyRows()).size() >= 3; }));
        // Sorting gives fixed positions whatever order the database returned: "my_recv_res|Done",
        // "my_recv_res|Failed", "my_send_res|Done". The types are from the program's side, so the
        // CLI's put is a receive and its get a send.
        history.sort();
        QCOMPARE(history.size(), 3);
        QVERIFY2(history[0].startsWith(QStringLiteral("my_recv_res|Done|") + peer),
                 qPrintable(history.join(',')));
        QVERIFY2(history[1].startsWith(QStringLiteral("my_recv_res|Failed|") + peer),
                 qPrintable(history.join(',')));
        QVERIFY2(history[2].startsWith(QStringLiteral("my_send_res|Done|") + peer),
                 qPrintable(history.join(',')));
        // The same button closes the list again; the next test waits for the panes.
        QVERIFY(program->click(QStringLiteral("myDeviceView/detailsButton")));
    }

    // The My Devices tab against the listening CLI device: chosen from the list, its shared folder
    // browsed into a sub-folder and back, a local file uploaded to it and one of its files fetched.
    void panesAgainstTheOtherDevice() {
        // The files are in place before the other device is chosen, so its first listing already
        // has them.
        writeFile(otherShared() + QStringLiteral("/hello.txt"), "hello\n");
        writeFile(otherShared() + QStringLiteral("/photos/trip.txt"), "trip\n");
        const QByteArray local = patterned(120000, 11);
        writeFile(mine() + QStringLiteral("/local.bin"), local);

        QVERIFY2(program->click(QStringLiteral("navigationView/myDeviceTab")),
                 qPrintable(program->lastError()));
        QVERIFY2(program->waitForVisible(QStringLiteral("myDeviceView/panes")),
                 qPrintable(program->lastError()));
        // The list is refreshed whenever the tab is left: leave it once so it holds the CLI device.
        QVERIFY(program->click(QStringLiteral("navigationView/historyTab")));
        QVERIFY(program->click(QStringLiteral("navigationView/myDeviceTab")));
        QString otherDisplay;
        // The entry's full text is kept because currentText is compared with it later; only its
        // start, "Ann's laptop (", is known beforehand.
        QVERIFY(ProgramDriver::waitUntil([&] {
            for (const QVariant& display :
                 program->property(QStringLiteral("deviceChooser"), QStringLiteral("model")).toList())
                if (display.toString().startsWith(otherProfile + QStringLiteral(" (")))
                    otherDisplay = display.toString();
            return !otherDisplay.isEmpty();
        }));
        QCOMPARE(textOf(QStringLiteral("localDirField")), mine());
        shoot(QStringLiteral("panes-no-device"));

        // The drop-down is chosen with the keyboard: focus it, then type the name's first letter.
        QVERIFY(focusWindowTitled(QStringLiteral("Trivane Desktop")));
        QTest::qWait(200);
        // Gives the keyboard a known starting point. From there Tab is pressed until the chooser
        // has the focus, 30 times at the most; the check after the loop tells reaching it from
        // giving up.
        QVERIFY(program->click(QStringLiteral("localDirField")));
        for (int tab = 0;
             tab < 30 &&
             !program->property(QStringLiteral("deviceChooser"), QStringLiteral("activeFocus")).toBool();
             ++tab)
            QVERIFY(program->key(QStringLiteral("Tab")));
        QVERIFY(program->property(QStringLiteral("deviceChooser"), QStringLiteral("activeFocus")).toBool());
        // Types "A", the first letter of the profile name. That picks the right entry only as long
        // as no other entry starting with the same letter comes first.
        QVERIFY(program->type(otherProfile.left(1)));
        QVERIFY2(program->waitForProperty(QStringLiteral("deviceChooser"), QStringLiteral("currentText"),
                                          otherDisplay),
                 qPrintable(program->lastError()));

        const QString remote = QStringLiteral("remoteTable");
        const QString name = QStringLiteral("remoteName");
        QVERIFY(showsRows(remote, name,
                          {QStringLiteral(".."), QStringLiteral("hello.txt"), QStringLiteral("photos")}));
        shoot(QStringLiteral("panes-remote-root"));

        QVERIFY(program->doubleClick(rowPath(remote, name, QStringLiteral("photos"))));
        // Inside a folder the names carry their path from the shared root, so the row reads
        // "photos/trip.txt" and not "trip.txt".
        QVERIFY(showsRows(remote, name, {QStringLiteral(".."), QStringLiteral("photos/trip.txt")}));
        shoot(QStringLiteral("panes-remote-photos"));
        QVERIFY(program->doubleClick(rowPath(remote, name, QStringLiteral(".."))));
        // Back at the root before the upload, since the file goes to the folder shown and is
        // expected directly in otherShared().
        QVERIFY(showsRows(remote, name,
                          {QStringLiteral(".."), QStringLiteral("hello.txt"), QStringLiteral("photos")}));

        // Upload: a local file to the folder shown on the other side.
        QVERIFY2(
            selectRow(QStringLiteral("localTable"), QStringLiteral("localName"), QStringLiteral("local.bin")),
            qPrintable(rows(QStringLiteral("localTable"), QStringLiteral("localName")).join(',')));
        // The button follows the selection with some delay, so it is polled before the click.
        QVERIFY(
            ProgramDriver::waitUntil([&] { return program->find(QStringLiteral("uploadButton")).enabled; }));
        shoot(QStringLiteral("panes-local-chosen"));
        QVERIFY(program->click(QStringLiteral("uploadButton")));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(otherShared() + QStringLiteral("/local.bin")), local, timeoutMs);

        // Get: a file of the other device into this one's folder.
        QVERIFY(showsRows(remote, name,
                          {QStringLiteral(".."), QStringLiteral("hello.txt"), QStringLiteral("photos")}));
        QVERIFY(selectRow(remote, name, QStringLiteral("hello.txt")));
        QVERIFY(ProgramDriver::waitUntil([&] { return program->find(QStringLiteral("getButton")).enabled; }));
        QVERIFY(program->click(QStringLiteral("getButton")));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(mine() + QStringLiteral("/hello.txt")), QByteArray("hello\n"),
                                  timeoutMs);

        QVERIFY(program->click(QStringLiteral("myDeviceView/detailsButton")));
        QVERIFY(program->waitForVisible(QStringLiteral("cardList")));
        // The two newest cards are the fetch and the upload just made; the three from the first
        // test come after them.
        QVERIFY(ProgramDriver::waitUntil([&] {
            return textOf(QStringLiteral("cardList/card0/statusLeft")) == QStringLiteral("Done") &&
                   textOf(QStringLiteral("cardList/card1/statusLeft")) == QStringLiteral("Done");
        }));
        shoot(QStringLiteral("transfers-after-panes"));
        QStringList history;
        // Five is the three rows of the first test plus the upload and the fetch made here.
        QVERIFY(ProgramDriver::waitUntil([&] { return (history = historyRows()).size() >= 5; }));
        const QString peer = otherProfile + QStringLiteral(" / ");
        // Transfers started in the program end in "_req", those answering the other device in
        // "_res". Filtering by type therefore finds exactly one row for the upload and, below, one
        // for the fetch, whatever the first test left.
        QVERIFY2(history.filter(QStringLiteral("my_send_req|Done|") + peer).size() == 1,
                 qPrintable(history.join(',')));
        QVERIFY2(history.filter(QStringLiteral("my_recv_req|Done|") + peer).size() == 1,
                 qPrintable(history.join(',')));
        QVERIFY(program->click(QStringLiteral("myDeviceView/detailsButton")));
    }
};

TRIVANE_QTEST_MAIN(ProgramMyDevicesTest)
#include "program_mydevices_test.moc"
