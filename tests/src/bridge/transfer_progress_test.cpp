// The transfer objects' arithmetic and end states, fed with report snapshots
// as the core makes them.
#include "support/TestMain.h"

#include "bridge/QDownloadTask.h"
#include "bridge/QUploadTask.h"
#include "bridge/TransferFileItem.h"

#include "engine/DownloadTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

#include <QPointer>
#include <QSignalSpy>

using namespace Moravel;

namespace {

// Exposes the report handling that the task's queue normally calls.
template <class Bridge> class Fed : public Bridge {
public:
    using Bridge::callback;
    // Only kind and code are set and the rest of the snapshot keeps its defaults, so this suits
    // reports that carry no file, key or list. The call goes straight to callback() on the test's
    // own thread, so the task has already changed when report() returns and can be checked at
    // once.
    void report(int kind, int code) {
        TaskReport r;
        r.kind = kind;
        r.code = code;
        callback(r);
    }
};

FileSnapshot file(const std::wstring& name, uint64_t size, uint64_t sent = 0) {
    FileSnapshot f;
    // The hash of the name serves as the record's identity: two snapshots built for the same name
    // get the same value, as two reports on one file would. It points at no object, so it may be
    // compared but not dereferenced.
    f.record = reinterpret_cast<const void*>(std::hash<std::wstring>()(name));
    f.name = name;
    f.size = size;
    f.sent = sent;
    f.localPath = L"/data/" + name;
    return f;
}

// Builds the report that begins a transfer in these tests. hasFileList is set together with files,
// since a report built by the other helpers leaves it alone.
TaskReport fileList(const std::vector<FileSnapshot>& files) {
    TaskReport r;
    r.kind = Kind::Preparing;
    r.code = Code::PREPARING_UPDATED_FILE_LIST;
    r.hasFileList = true;
    r.files = files;
    return r;
}

// The snapshot is copied into the report, so a test can go on changing its own `sent` value and
// build the next report from it.
TaskReport progress(int code, const FileSnapshot& f) {
    TaskReport r;
    r.kind = Kind::Transferring;
    r.code = code;
    r.file = f;
    return r;
}

} // namespace

// Each slot builds its own task and feeds it reports by hand, so no core thread, service or event
// loop is involved and no slot depends on another. The template only makes callback() reachable;
// the handling under test is the bridge's own.
class TransferProgressTest : public QObject {
    Q_OBJECT
private slots:
    void progressArithmetic_data() {
        QTest::addColumn<QList<quint64>>("sizes");
        QTest::addColumn<uint>("firstFileDoneTotalProgress");
        QTest::addColumn<uint>("lastTotalProgress");
        // The total is 1000 bytes, so the first file's 100 bytes make 100 * 100 / 1000 = 10
        // percent.
        QTest::newRow("100, 200 and 700 bytes") << QList<quint64>{100, 200, 700} << 10u << 100u;
        // With a total of 0 there is nothing to divide by, so the percentage is expected to stay
        // at 0, even after the last file has ended.
        QTest::newRow("empty files") << QList<quint64>{0, 0} << 0u << 0u;
        // 5ull << 30 is 5368709120, too large for 32 bits. After the first file 5368709120 of
        // 5368709121 bytes are sent, which must be cut down to 99 and not rounded up to 100; the
        // last byte then completes it.
        QTest::newRow("over 4 GiB") << QList<quint64>{5ull << 30, 1} << 99u << 100u;
    }

    void progressArithmetic() {
        QFETCH(QList<quint64>, sizes);
        QFETCH(uint, firstFileDoneTotalProgress);
        QFETCH(uint, lastTotalProgress);
        Fed<QUploadTask> task;
        // The spy has to be in place before the list is fed, because the list report itself emits
        // transferStarted.
        QSignalSpy started(&task, &QTransferTask::transferStarted);

        std::vector<FileSnapshot> files;
        quint64 total = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            files.push_back(file(L"f" + std::to_wstring(i), sizes[i]));
            total += sizes[i];
        }
        // This single report moves the task to "transfer" and fixes the totals. The count of files
        // stays 0, because no file has been started yet.
        task.callback(fileList(files));
        QCOMPARE(started.count(), 1);
        QCOMPARE(task.state(), QStringLiteral("transfer"));
        QCOMPARE(task.totalCount(), uint(sizes.size()));
        QCOMPARE(task.totalSize(), total);
        QCOMPARE(task.count(), 0u);

        for (size_t i = 0; i < files.size(); ++i) {
            // Works on a copy, so the stored snapshot keeps its `sent` of 0.
            FileSnapshot f = files[i];
            task.callback(progress(Code::TRANSFERRING_START_NEW_FILE, f));
            // The count rises when a file starts, not when it ends, so during the first file it is
            // already 1.
            QCOMPARE(task.count(), uint(i + 1));
            QCOMPARE(task.size(), f.size);
            QCOMPARE(task.filename(), QString::fromStdWString(f.name));
            QCOMPARE(task.progress(), 0u);
            // Integer halving: 700 bytes give 350 and so 50 percent, while a file of 1 byte gives
            // 0 sent and 0 percent.
            f.sent = f.size / 2;
            task.callback(progress(Code::TRANSFERRING_ACTIVE, f));
            QCOMPARE(task.progress(), f.size ? uint(f.sent * 100 / f.size) : 0u);
            // Half of 5 GiB is 2684354560, which still fits in 32 bits, so the cast leaves this
            // value whole.
            QCOMPARE(task.sentLow(), uint(f.sent)); // the low 32 bits
            f.sent = f.size;
            task.callback(progress(Code::TRANSFERRING_ACTIVE, f));
            // An empty file stays at 0 percent even when all of it is sent, by the same rule as an
            // empty total.
            QCOMPARE(task.progress(), f.size ? 100u : 0u);
            task.callback(progress(Code::TRANSFERRING_END_FILE, f));
            if (i == 0)
                QCOMPARE(task.totalProgress(), firstFileDoneTotalProgress);
            // Checked after each file, so a file's bytes being added twice, once while active and
            // once at its end, would show up here.
            QVERIFY(task.totalProgress() <= 100);
        }
        QCOMPARE(task.totalProgress(), lastTotalProgress);
    }

    void fileListItemsAreReplacedAndOwned() {
        Fed<QUploadTask> task;
        // Counts the changes of the whole list, not of single items.
        QSignalSpy listChanged(&task, &QTransferTask::fileListModelChanged);
        task.callback(fileList({file(L"a/one.txt", 3), file(L"two.bin", 5)}));
        const QList<QObject*> items = task.fileListModel().value<QList<QObject*>>();
        QCOMPARE(items.size(), 2);
        // Without a parent, no QObject tree deletes the items, so their removal rests with the
        // task that made them.
        QCOMPARE(items[0]->parent(), nullptr);
        // The name keeps its subfolder, while the path is the snapshot's localPath.
        QCOMPARE(items[0]->property("name").toString(), QStringLiteral("a/one.txt"));
        QCOMPARE(items[0]->property("path").toString(), QStringLiteral("/data/a/one.txt"));
        QCOMPARE(items[1]->property("size").toULongLong(), 5ull);

        // A QPointer turns null when its object is destroyed, which makes the item's end visible
        // without touching freed memory.
        QPointer<QObject> old = items[0];
        task.callback(fileList({file(L"three", 1)}));
        QCOMPARE(task.fileListModel().value<QList<QObject*>>().size(), 1);
        QCOMPARE(listChanged.count(), 4); // cleared and filled, twice
        // Objects released with deleteLater() live until their DeferredDelete event is delivered.
        // No event loop runs inside this slot, so the events are sent by hand before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());
    }

    // A cancel counts as a result only once the transfer runs: from "wait" or "ready" it changes
    // neither state nor result. An error replaces "wait", but not the more exact "wrong_key".
    void finishedReports_data() {
        QTest::addColumn<QString>("stateBefore");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stateAfter");
        QTest::addColumn<QString>("result");
        QTest::newRow("success") << "transfer" << Code::FINISHED_SUCCESS << "done"
                                 << "Done";
        QTest::newRow("cancel while transferring") << "transfer" << Code::FINISHED_CANCEL << "cancel"
                                                   << "Cancel";
        QTest::newRow("cancel while waiting") << "wait" << Code::FINISHED_CANCEL << "wait"
                                              << "";
        QTest::newRow("cancel before anything") << "ready" << Code::FINISHED_CANCEL << "ready"
                                                << "";
        QTest::newRow("error") << "wait" << Code::FINISHED_ERROR << "error"
                               << "Failed";
        QTest::newRow("error after a wrong key") << "wrong_key" << Code::FINISHED_ERROR << "wrong_key"
                                                 << "";
    }

    void finishedReports() {
        QFETCH(QString, stateBefore);
        QFETCH(int, code);
        QFETCH(QString, stateAfter);
        QFETCH(QString, result);
        Fed<QDownloadTask> task;
        // Puts the task into the starting state directly. This comes before the connection below,
        // because setState() emits stateChanged too and would overwrite the marker.
        task.setState(stateBefore);
        QSignalSpy finished(&task, &QTransferTask::finished);
        // The marker tells a state change with an empty result apart from no state change at all.
        QString resultAtStateChange = QStringLiteral("<no state change>");
        connect(&task, &QMoravelTask::stateChanged, &task,
                [&] { resultAtStateChange = task.finishedResult(); });
        task.report(Kind::Finished, code);
        // The signal comes once in each row, also where state and result stay as they were, so a
        // listener can rely on it to learn of the end.
        QCOMPARE(finished.count(), 1);
        // A view records the transfer when it sees the final state: the result is there already.
        if (stateAfter != stateBefore)
            QCOMPARE(resultAtStateChange, result);
        QCOMPARE(task.state(), stateAfter);
        QCOMPARE(task.finishedResult(), result);
        QVERIFY(!task.finishedTime().isEmpty());
    }

    // The failure arrives as two reports, first the reason and then the general end. The second
    // must not replace the state set by the first.
    void unknownKeyStaysWrongKey() {
        Fed<QDownloadTask> task;
        task.report(Kind::Error, DownloadTask::ERROR_NO_EXIST_KEY);
        QCOMPARE(task.state(), QStringLiteral("wrong_key"));
        task.report(Kind::Finished, Code::FINISHED_ERROR);
        QCOMPARE(task.state(), QStringLiteral("wrong_key"));
        QCOMPARE(task.finishedResult(), QString());
    }

    void keyReportSetsKeyLinkAndExpiry() {
        Fed<QUploadTask> task;
        // Six question marks are the key's value until a key report arrives; the service tests
        // wait for it to change.
        QCOMPARE(task.key(), QStringLiteral("??????"));
        QSignalSpy key(&task, &QUploadTask::keyChanged);
        TaskReport r;
        r.kind = Kind::Preparing;
        r.code = Code::PREPARING_UPDATED_KEY;
        r.key = L"123456";
        r.link = "https://example.invalid/s/123456";
        r.expires = 1767225600;
        task.callback(r);
        QCOMPARE(key.count(), 1);
        QCOMPARE(task.key(), QStringLiteral("123456"));
        QCOMPARE(task.linkUrl(), QStringLiteral("https://example.invalid/s/123456"));
        QCOMPARE(task.expirationTime(), 1767225600);
    }

    // There is no check for an equal value, so listeners must cope with the same state being
    // announced twice in a row.
    void stateWriteAlwaysEmits() {
        QUploadTask task;
        QSignalSpy changed(&task, &QMoravelTask::stateChanged);
        task.setState(QStringLiteral("ready"));
        task.setState(QStringLiteral("ready"));
        QCOMPARE(changed.count(), 2);
    }

    void emptySendDoesNothing() {
        QUploadTask task;
        QSignalSpy changed(&task, &QMoravelTask::stateChanged);
        QSignalSpy key(&task, &QUploadTask::keyChanged);
        task.start({});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(key.count(), 0);
        // An empty list is turned away before a core task is created, so the pointer is still
        // null.
        QVERIFY(!task.task());
    }
};

TRIVANE_QTEST_MAIN(TransferProgressTest)
#include "transfer_progress_test.moc"
