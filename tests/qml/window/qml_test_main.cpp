// Runs the interface's QML tests: stand-in "Moravel" singletons come from the import path, the
// history database goes to a fresh folder, and a scripted HTTP server is available to tests.
#include "ScriptedHttpServer.h"
#include "WindowKeys.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->setOfflineStoragePath(storage_.path());
        engine->rootContext()->setContextProperty("qmlUnderTest", QStringLiteral(QML_UNDER_TEST));
        engine->rootContext()->setContextProperty("artifactDir", QStringLiteral(ARTIFACT_DIR));
        qmlRegisterType<ScriptedHttpServer>("TestSupport", 1, 0, "ScriptedHttpServer");
        qmlRegisterType<WindowKeys>("TestSupport", 1, 0, "WindowKeys");
    }

private:
    QTemporaryDir storage_;
};

QUICK_TEST_MAIN_WITH_SETUP(window_qml, Setup)

#include "qml_test_main.moc"
