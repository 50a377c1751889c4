// The tray icon and its menu on a real X display: first with no tray area (the icon stays away
// and a hidden window is shown), then with a real tray host running.
#include "shell/Tray.h"
#include "support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QtTest>

namespace {
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

class TrayTest : public QObject {
    Q_OBJECT

private:
    QProcess trayHost;

private slots:
    void withoutTrayAreaTheHiddenWindowIsShown() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QQuickWindow window;
        TrayMenu menu;
        QSystemTrayWindow tray;
        QVERIFY(!setUpTray(tray, menu, &window));
        QCOMPARE(tray.window, &window);
        QVERIFY(!tray.isVisible());
        QVERIFY(window.isVisible());
    }

    void withATrayHostTheIconAndMenuWork() {
        // A small XEmbed tray that runs on a bare X server.
        trayHost.start(text("trayer"), {text("--edge"), text("top"), text("--SetDockType"), text("false")});
        QVERIFY2(trayHost.waitForStarted(30000), "trayer does not start");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);

        QQuickWindow window;
        TrayMenu menu;
        QSystemTrayWindow tray;
        QVERIFY(setUpTray(tray, menu, &window));
        QVERIFY(tray.isVisible());
        QVERIFY(!window.isVisible());
        // Embedded by the host: the icon has a place on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(!tray.geometry().isEmpty(), 30000);

        QCOMPARE(tray.contextMenu(), &menu.menu);
        QCOMPARE(menu.menu.title(), text("Tray Menu"));
        const QList<QAction*> actions = menu.menu.actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), text("&Open"));
        QCOMPARE(actions[1]->text(), text("&Close"));
        QCOMPARE(actions[0]->parent(), qApp);

        // A single click does nothing; a double click shows the window.
        emit tray.activated(QSystemTrayIcon::Trigger);
        QCoreApplication::processEvents();
        QVERIFY(!window.isVisible());
        emit tray.activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 30000);

        window.hide();
        menu.open->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 30000);

        // "&Close" hides the icon and quits the event loop.
        QEventLoop loop;
        QTimer::singleShot(0, menu.close, &QAction::trigger);
        QTimer timeout;
        bool timedOut = false;
        timeout.callOnTimeout([&] {
            timedOut = true;
            loop.exit(1);
        });
        timeout.start(60000);
        loop.exec();
        QVERIFY(!timedOut);
        QVERIFY(!tray.isVisible());
    }

    void cleanupTestCase() {
        trayHost.kill();
        trayHost.waitForFinished(30000);
    }
};

TRIVANE_QTEST_MAIN(TrayTest)
#include "tray_test.moc"
