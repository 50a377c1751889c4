// The real program in another language and at another scale, under Xvfb: with a German locale
// the views show the German texts, Qt's own dialog buttons included, and at scale 2 the window
// keeps its layout with twice the pixels. The screenshots under the build tree are for a look at
// cut-off texts and sharpness.
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"
#include "support/X11Windows.h"

#include "settings/QMoravelSettings.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using namespace testsupport;

namespace {

// Sets an environment variable for the programs started while it lives.
class ScopedEnv {
public:
    // The old value and whether there was one are read in the initialiser list, before the body
    // overwrites the variable. Both are needed: qgetenv() gives an empty array for an unset
    // variable as well as for one set to nothing.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    // Puts back exactly what was there, so a variable that did not exist is removed rather than
    // left empty. In the tests the driver is declared after these objects and so is destroyed
    // before the environment changes back.
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; the callers pass string literals.
    const char* name_;
    QByteArray old_;
    bool had_;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and they share state here:
// initTestCase() starts the service and sets the screenshot folder, and germanTexts() leaves the
// button geometry that scaleTwo() compares with.
class ProgramDisplayTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    QString shots;
    QTemporaryDir sources;
    // Filled by germanTexts() from a run without the scale factor. scaleTwo() uses it only if it
    // was found.
    ProgramDriver::Item sendButtonAtOne;

    // A failed QVERIFY2 returns from this helper only: the test is marked as failed, but the
    // calling slot goes on with its next line.
    static void shoot(ProgramDriver& program, const QString& file, const QString& window = {}) {
        QVERIFY2(program.grab(file, window), qPrintable(program.lastError()));
    }

private slots:
    // A skip here skips every test of the class, so the check comes before the service is started.
    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        QString error;
        service = startServiceForProgram(error);
        QVERIFY2(service, qPrintable(error));
        shots = screenshotFolder(QStringLiteral("display"));
    }

    // With a German locale every view shows its German texts, also those filled in at run time.
    void germanTexts() {
        // LC_ALL takes precedence over LANG, so both are set; otherwise an LC_ALL inherited from
        // the calling shell would decide the language. They have to be in place before
        // program.start(), as a process gets its environment when it starts.
        ScopedEnv lang("LANG", "de_DE.UTF-8");
        ScopedEnv all("LC_ALL", "de_DE.UTF-8");
        ProgramDriver program;
        QVERIFY2(program.start(), qPrintable(program.lastError()));
        struct Shown {
            const char* path;
            const char* property;
            const char* text; // UTF-8
        };
        const Shown shown[] = {
            {"transferTab", "caption", "Senden/Empfangen"},
            {"historyTab", "caption", "Verlauf"},
            {"sendButton", "text", "Senden"},
            {"save24Button", "text", "24 Std. speichern"},
            {"addFilesButton", "text", "Dateien hinzufügen"},
            {"keyField", "placeholderText", "Schlüssel eingeben"},
            {"receiveButton", "accessibleName", "Empfangen"},
        };
        for (const Shown& item : shown)
            QCOMPARE(program.property(QString::fromLatin1(item.path), QString::fromLatin1(item.property))
                         .toString(),
                     QString::fromUtf8(item.text));
        // Taken in the view the program starts with, before any click, because scaleTwo() reads
        // the button at the same point.
        sendButtonAtOne = program.find(QStringLiteral("sendButton"));
        shoot(program, shots + QStringLiteral("/de-send-receive.png"));

        // The text for an empty history can only be checked before the send below has put anything
        // into it.
        QVERIFY(program.click(QStringLiteral("historyTab")));
        QVERIFY2(program.waitForVisible(QStringLiteral("emptyHistoryText")), qPrintable(program.lastError()));
        QCOMPARE(
            program.property(QStringLiteral("emptyHistoryText"), QStringLiteral("text")).toString(),
            QString::fromUtf8("Noch keine Übertragungen. Gesendete und empfangene Dateien stehen hier."));
        shoot(program, shots + QStringLiteral("/de-history.png"));
        QVERIFY(program.click(QStringLiteral("transferTab")));

        const QString file = sources.filePath(QStringLiteral("datei.txt"));
        QFile out(file);
        // "Hallo\n" is 6 bytes, and write() returns the number it took, so a short write fails
        // here as well as a failed open.
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("Hallo\n") == 6);
        // Closing flushes QFile's buffer; until then the program could find the file empty.
        out.close();
        QVERIFY(program.drop(QStringLiteral("transferView"), {QUrl::fromLocalFile(file).toString()}));
        QVERIFY(program.waitUntil([&] { return program.find(QStringLiteral("sendButton")).enabled; }));
        QVERIFY(program.click(QStringLiteral("sendButton")));
        QVERIFY2(program.waitForVisible(QStringLiteral("waitView")), qPrintable(program.lastError()));
        // The countdown moves while it is watched, so only the start of the text is compared:
        // "09:58" and "09:03" both match, while a first "10:00" just means another poll.
        QVERIFY(program.waitUntil([&] {
            return program.property(QStringLiteral("remainingText"), QStringLiteral("text"))
                .toString()
                .startsWith(QStringLiteral("Verbleibende Zeit: 09:"));
        }));
        QCOMPARE(program.property(QStringLiteral("copyHint"), QStringLiteral("text")).toString(),
                 QStringLiteral("Zum Kopieren auf den Schl\u00fcssel klicken"));
        shoot(program, shots + QStringLiteral("/de-wait.png"));

        // Qt's own buttons speak German too: closing the window while the key waits asks first.
        QVERIFY(closeWindowTitled(QStringLiteral("Trivane Desktop")));
        const QString quitTitle = QStringLiteral("Trivane beenden");
        ProgramDriver::Dialog dialog;
        QVERIFY2(program.waitForDialog(quitTitle, &dialog), qPrintable(program.lastError()));
        // The size check rules out a third button, and a failure prints the captions that were
        // found.
        QVERIFY2(dialog.buttons.contains(QStringLiteral("Abbrechen")) &&
                     dialog.buttons.contains(QStringLiteral("OK")) && dialog.buttons.size() == 2,
                 qPrintable(dialog.buttons.join(QStringLiteral(", "))));
        QVERIFY2(program.grabDialog(quitTitle, shots + QStringLiteral("/de-quit-dialog.png")),
                 qPrintable(program.lastError()));
        // Cancelling the question must leave the waiting key alone, hence the check that waitView
        // is still visible. The dialog has to be gone first, so that the next click reaches the
        // view.
        QVERIFY2(program.pressDialogButton(quitTitle, QStringLiteral("Abbrechen")),
                 qPrintable(program.lastError()));
        QVERIFY(program.waitUntil([&] { return program.dialogs().isEmpty(); }));
        QVERIFY(program.find(QStringLiteral("waitView")).visible);
        QVERIFY(program.click(QStringLiteral("cancelWaitButton")));
        QVERIFY2(program.waitForVisible(QStringLiteral("panes")), qPrintable(program.lastError()));

        QVERIFY(program.click(QStringLiteral("settingButton")));
        QVERIFY2(program.waitForVisible(QStringLiteral("settingView")), qPrintable(program.lastError()));
        QCOMPARE(program.property(QStringLiteral("confWindow"), QStringLiteral("title")).toString(),
                 QStringLiteral("Einstellungen"));
        shoot(program, shots + QStringLiteral("/de-settings.png"), QStringLiteral("confWindow"));
        // The longer German texts leave the rows within the window: the folder button at the right
        // end of the widest row is still whole.
        const ProgramDriver::Item folderButton =
            program.find(QStringLiteral("settingView/downloadPathButton"));
        const double windowWidth =
            program.property(QStringLiteral("confWindow"), QStringLiteral("width")).toDouble();
        // Compares the button's right edge with the window's width: a button at x 400 and 30 wide
        // ends at 430, which passes in a window 430 wide and fails in one of 429.
        QVERIFY2(folderButton.visible && folderButton.x + folderButton.width <= windowWidth,
                 qPrintable(QStringLiteral("the folder button ends at %1 in a window %2 wide")
                                .arg(folderButton.x + folderButton.width)
                                .arg(windowWidth)));
        QVERIFY2(program.quit(), qPrintable(program.lastError()));
    }

    // At scale 2 the window has twice the pixels each way and the same layout.
    void scaleTwo() {
        // Qt reads QT_SCALE_FACTOR while the application starts up, so it is set before the
        // program is.
        ScopedEnv scale("QT_SCALE_FACTOR", "2");
        ProgramDriver program;
        QVERIFY2(program.start(), qPrintable(program.lastError()));
        const QString file = shots + QStringLiteral("/scale-2.png");
        shoot(program, file);
        const QImage image(file);
        // 1640 x 1200 pixels at scale 2 is a window of 820 x 600 in Qt's own units. An image that
        // could not be loaded is null and has size 0 x 0, so it fails here too.
        QCOMPARE(image.size(), QSize(1640, 1200));
        const ProgramDriver::Item button = program.find(QStringLiteral("sendButton"));
        // The item geometry is expected to be in units that do not depend on the scale: a button
        // at x 100 must still report 100, not 200. The check is left out when germanTexts() did
        // not get as far as recording the button.
        if (sendButtonAtOne.found) {
            QCOMPARE(button.x, sendButtonAtOne.x);
            QCOMPARE(button.y, sendButtonAtOne.y);
            QCOMPARE(button.width, sendButtonAtOne.width);
        }
        QVERIFY(program.click(QStringLiteral("settingButton")));
        QVERIFY2(program.waitForVisible(QStringLiteral("settingView")), qPrintable(program.lastError()));
        shoot(program, shots + QStringLiteral("/scale-2-settings.png"), QStringLiteral("confWindow"));
        QVERIFY2(program.quit(), qPrintable(program.lastError()));
    }
};

TRIVANE_QTEST_MAIN(ProgramDisplayTest)
#include "program_display_test.moc"
