// Runs the views' Qt Quick tests with a service fixture the tests can start.
#include "ServiceFixture.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->rootContext()->setContextProperty("testService", &service_);
    }

private:
    ServiceFixture service_;
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)

#include "main.moc"
