// The analytics bridge against a real QML root object: set-up on construction, events from
// worker threads reaching the script on the GUI thread in order, bad UTF-8 still delivered.
#include "shell/Analytics.h"

#include "support/TestMain.h"
#include "task/Hooks.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Records every call as one line "function|arg|arg|...".
const char rootSource[] = R"(
import QtQml 2.2
QtObject {
    property string calls: ""
    function gaSetup(clientId, name, version) {
        calls += "gaSetup|" + clientId + "|" + name + "|" + version + "\n"
    }
    function gaSendEvent(category, action, label, value) {
        calls += "gaSendEvent|" + category + "|" + action + "|" + label + "|" + value + "\n"
    }
}
)";

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

class AnalyticsTest : public QObject {
    Q_OBJECT

private:
    // Declared before root, so it is destroyed after it: the QML object must not outlive the
    // engine it was created in.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;

    // The script ends each record with a newline, so a plain split would add an empty last entry
    // and every expected count here would be one too low.
    QStringList calls() const {
        return root->property("calls").toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    // Runs once before the tests, because the expected gaSetup lines contain this name and
    // version.
    void initTestCase() {
        QCoreApplication::setApplicationName(text("Trivane"));
        QCoreApplication::setApplicationVersion(text("0.9.27"));
    }

    // Qt Test calls this before each test function. A new root starts with an empty call list,
    // which the exact counts below rely on.
    void init() {
        QQmlComponent component(&engine);
        component.setData(rootSource, QUrl());
        root.reset(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
    }

    // The installed handler was built with this test's root, which the next init() replaces, so it
    // must not stay in place between tests.
    void cleanup() { Moravel::setEventHandler({}); }

    void setUpGivesIdentityAtOnce() {
        GA firstRun(root.get(), QString());
        // Compared without running the event loop first, so set-up has to be a direct call. The
        // empty client id shows as two adjacent bars.
        QCOMPARE(calls(), QStringList{text("gaSetup||Trivane|0.9.27")});
        GA registered(root.get(), text("4711"));
        QCOMPARE(calls().last(), text("gaSetup|4711|Trivane|0.9.27"));
    }

    void workerEventsArriveInOrderOnTheGuiThread() {
        Moravel::setEventHandler(GA(root.get(), text("4711")));
        std::thread worker([] {
            for (int i = 0; i < 50; ++i) {
                const std::string label = "state_" + std::to_string(i);
                Moravel::trackEvent("task", "task_error", label.c_str(), i);
            }
        });
        worker.join();
        // Queued, so nothing ran on the worker.
        QCOMPARE(calls().size(), 1);
        // Retrying runs the event loop, which delivers the queued calls: one gaSetup from the
        // constructor plus 50 events make 51.
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 51, 30000);
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(calls().at(i + 1),
                     text("gaSendEvent|task|task_error|state_%1|%1").replace(text("%1"), QString::number(i)));
        }
    }

    void badUtf8StillReachesTheScript() {
        const GA ga(root.get(), QString());
        std::thread worker([&ga] { ga("tr\xff", "send", "\xc3", -1); });
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 2, 30000);
        // The lone byte ff and the lead byte c3 without its continuation each become one
        // replacement character.
        QCOMPARE(calls().last(), text("gaSendEvent|tr\uFFFD|send|\uFFFD|-1"));
    }
};

TRIVANE_QTEST_MAIN(AnalyticsTest)
#include "analytics_test.moc"
