// Runs the views' Qt Quick tests with a service fixture the tests can start.
#include "ServiceFixture.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <cstdio>

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->rootContext()->setContextProperty("testService", &service_);
    }

public:
    ServiceFixture service_;
};

// As QUICK_TEST_MAIN_WITH_SETUP, and the run fails when the service did not end cleanly.
int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    int status = quick_test_main_with_setup(argc, argv, "views", QUICK_TEST_SOURCE_DIR, &setup);
    if (const QString problem = setup.service_.stop(); !problem.isEmpty()) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(problem));
        status = status != 0 ? status : 1;
    }
    return status;
}

#include "main.moc"
