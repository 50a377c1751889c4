// Drives trivane-driven, the real program built with its automation endpoint
// (src/automation/AutomationEndpoint.h), through its windows under an X display.
//
// The program inherits this test process's private folders (TRIVANE_QTEST_MAIN) and no session
// bus, so it never reaches the user's settings or keyring; point the settings at the service
// with useService() before start(). Items are named by objectName paths such as "sendButton" or
// "historyView/openFolderButton" (each name below the one before it). Every wait polls with a
// generous upper bound and returns false when the bound passes; check it with QVERIFY.
//
//   ProgramDriver program;
//   QVERIFY(program.start());
//   QVERIFY(program.drop("transferView", {fileUrl}));
//   QVERIFY(program.click("sendButton"));
//   QVERIFY(program.waitForVisible("waitView"));
//   const QString text = program.property("remainingText", "text").toString();
//   program.grab(screenshotFolder() + "/send-key.png");
//   QVERIFY(program.quit());
#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QLocalSocket;

namespace testsupport {

// Upper bound of every wait: long enough for a loaded two-core machine.
inline constexpr int programTimeoutMs = 60000;

class ProgramDriver {
public:
    // Whether the driven program was built and a display is there to show it on.
    static bool available();

    ProgramDriver();
    ~ProgramDriver(); // kills the program if it still runs

    // Starts the program with `arguments` and waits until its main window is shown and the
    // endpoint answers.
    bool start(const QStringList& arguments = {});
    // Ends it through the window message and checks that it ended cleanly.
    bool quit();
    QProcess& process() { return *process_; }

    // One request to the endpoint; the reply, or {"ok":false,"error":...} when none came.
    QJsonObject request(const QJsonObject& request);

    struct Item {
        bool found = false;
        bool visible = false;
        bool enabled = false;
        double x = 0, y = 0, width = 0, height = 0; // in window coordinates
        int count = 0;                              // how many objects the path matched
    };
    Item find(const QString& path);
    // The property's value; an invalid QVariant when the object or property is missing.
    QVariant property(const QString& path, const QString& name);

    // Clicks and drops first wait until the item is shown and keeps its place between two
    // looks (a view just shown is laid out with its next frame).
    bool click(const QString& path);
    bool doubleClick(const QString& path);
    // At `at` from the item's top left corner (a row of a table, say).
    bool click(const QString& path, QPointF at);
    bool doubleClick(const QString& path, QPointF at);
    bool type(const QString& text); // into the focused item, e.g. after click() on a text field
    bool key(const QString& key);   // "Return", "Enter", "Escape", "Tab", "Backspace"
    bool drop(const QString& path, const QStringList& fileUrls);
    // A PNG of the main window, or of the window with that objectName or title.
    bool grab(const QString& file, const QString& window = {});

    struct Dialog {
        QString title;
        QString text;
        QStringList buttons;
    };
    QList<Dialog> dialogs();
    bool pressDialogButton(const QString& title, const QString& button);
    bool grabDialog(const QString& title, const QString& file);

    // Polls `condition` until it holds or `timeoutMs` passes.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = programTimeoutMs);
    bool waitForVisible(const QString& path, int timeoutMs = programTimeoutMs);
    bool waitForHidden(const QString& path, int timeoutMs = programTimeoutMs);
    bool waitForProperty(const QString& path, const QString& name, const QVariant& value,
                         int timeoutMs = programTimeoutMs);
    // Waits for a message box with that title to be shown; fills `dialog` with it.
    bool waitForDialog(const QString& title, Dialog* dialog = nullptr, int timeoutMs = programTimeoutMs);

    // The last failure reply or start problem, for QVERIFY2 messages.
    QString lastError() const { return lastError_; }

private:
    bool connectEndpoint(int timeoutMs);
    bool settle(const QString& path);
    bool command(const QJsonObject& request);

    QString socketPath_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QLocalSocket> socket_;
    QString lastError_;
};

// The folder in the build tree where a test keeps its screenshots (made when missing).
QString screenshotFolder(const QString& testName);

// The key the wait view shows, read from its visible digits.
QString shownKey(ProgramDriver& program);

// A value of the settings file as the program left it.
QVariant storedSetting(const QString& key);

} // namespace testsupport
