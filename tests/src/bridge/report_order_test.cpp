// A bridge applies its task's reports strictly in order, also when the handling of one waits in a
// local event loop (as a secret store's call does) in which the drain of the next ones is run.
#include "support/TestMain.h"

#include "bridge/QMoravelTask.h"

#include "task/BaseTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

#include <QEventLoop>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace {

constexpr int first = Moravel::Kind::Preparing * 256 + 201;
constexpr int second = Moravel::Kind::Preparing * 256 + 202;

// Reports `first`, waits until the bridge handles it, then reports `second` and ends.
class TwoReports : public Moravel::BaseTask {
public:
    void openGate() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

protected:
    int request() override {
        report(Moravel::Kind::Preparing, first);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
        lock.unlock();
        report(Moravel::Kind::Preparing, second);
        return 200;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Handles `first` slowly, inside a local event loop, as a report whose handling asks the store.
class SlowBridge : public QMoravelTask {
public:
    void run(std::unique_ptr<TwoReports> task) {
        task_ = task.get();
        startTask(std::move(task));
    }
    QStringList handled;

protected:
    void callback(const Moravel::TaskReport& report) override {
        QMoravelTask::callback(report);
        handled << QStringLiteral("begin %1").arg(report.code);
        if (report.code == first) {
            task_->openGate();
            QEventLoop loop;
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
            loop.exec();
        }
        handled << QStringLiteral("end %1").arg(report.code);
    }

private:
    TwoReports* task_ = nullptr;
};

} // namespace

class ReportOrderTest : public QObject {
    Q_OBJECT
private slots:
    void reportsQueuedWhileOneWaitsAreAppliedAfterIt() {
        SlowBridge bridge;
        bridge.run(std::make_unique<TwoReports>());
        const int finished = Moravel::Code::FINISHED_SUCCESS;
        QTRY_COMPARE_WITH_TIMEOUT(bridge.handled.size(), 6, 20000);
        QCOMPARE(
            bridge.handled,
            (QStringList{QStringLiteral("begin %1").arg(first), QStringLiteral("end %1").arg(first),
                         QStringLiteral("begin %1").arg(second), QStringLiteral("end %1").arg(second),
                         QStringLiteral("begin %1").arg(finished), QStringLiteral("end %1").arg(finished)}));
    }
};

TRIVANE_QTEST_MAIN(ReportOrderTest)
#include "report_order_test.moc"
