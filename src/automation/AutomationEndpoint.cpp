/*
 * Lets a test drive the running interface over a local socket. listen() opens the server, serve()
 * reads requests line by line, answer() picks the handler by command name, and the handler's
 * result goes back as one line of JSON. Handlers that take a path look it up through resolve(),
 * which walks the live object tree anew for every request, so no object pointer outlives a
 * command. Message boxes are widgets outside that tree and are found by title instead. At
 * application start the test ports are set first, and listening begins once the event loop runs.
 */
#include "automation/AutomationEndpoint.h"

#include "channel/LocalServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace automation {
namespace {

// Every QML object below `root`, depth first: visual children, then plain QObject children
// (dialogs, timers, secondary windows), then the content of a window.
void visit(QObject* root, QSet<QObject*>& seen, const std::function<void(QObject*)>& action) {
    // An item is often both a visual child and a QObject child; the set keeps it from being acted
    // on twice and the walk from running in circles.
    if (!root || seen.contains(root))
        return;
    seen.insert(root);
    action(root);
    if (auto* window = qobject_cast<QQuickWindow*>(root))
        visit(window->contentItem(), seen, action);
    // The visual parent can differ from the QObject parent, so following children() alone would
    // miss items.
    if (auto* item = qobject_cast<QQuickItem*>(root))
        for (QQuickItem* child : item->childItems())
            visit(child, seen, action);
    for (QObject* child : root->children())
        visit(child, seen, action);
}

// An item in a hidden window can still report itself visible, so its window is checked too. An
// object without a "visible" property counts as not shown.
bool isShown(QObject* object) {
    if (auto* item = qobject_cast<QQuickItem*>(object))
        return item->isVisible() && item->window() && item->window()->isVisible();
    if (auto* window = qobject_cast<QWindow*>(object))
        return window->isVisible();
    return object->property("visible").toBool();
}

// Top-level Quick windows, visible ones first, so that the main window's items are found first.
QList<QObject*> windowRoots() {
    QList<QObject*> shown;
    QList<QObject*> hidden;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            (quick->isVisible() ? shown : hidden).append(quick);
    return shown + hidden;
}

// One set serves all roots, so an object below two of them is found once. A root does not match in
// its own walk: "list/list" needs a second "list" below the first.
QList<QObject*> findAll(const QList<QObject*>& roots, const QString& name) {
    QList<QObject*> found;
    QSet<QObject*> seen;
    for (QObject* root : roots)
        visit(root, seen, [&](QObject* object) {
            if (object != root && object->objectName() == name)
                found.append(object);
        });
    return found;
}

// The chosen object, null when nothing matched, and the number of matches for the last name of the
// path.
struct Match {
    QObject* object = nullptr;
    int count = 0;
};

// Resolves "a/b/c": each step below every match of the step before; a visible match wins.
Match resolve(const QString& path) {
    QList<QObject*> current = windowRoots();
    Match match;
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        current = findAll(current, name);
        if (current.isEmpty())
            return {};
    }
    // A path without names, such as "" or "/", finds nothing; without this check the windows
    // themselves would be the match.
    if (names.isEmpty())
        return {};
    match.count = int(current.size());
    // The first match stands when none is shown, so hidden objects can still be queried. With
    // three matches of which just the second is shown, the result is the second and a count of 3.
    match.object = current.constFirst();
    for (QObject* object : current)
        if (isShown(object)) {
            match.object = object;
            break;
        }
    return match;
}

// Special types are tested before the general conversion. An invalid value becomes null, and an
// object is given by its objectName.
QJsonValue toJson(const QVariant& value) {
    if (!value.isValid())
        return QJsonValue::Null;
    if (value.userType() == QMetaType::QUrl)
        return value.toUrl().toString();
    // Alpha comes first: opaque red is "#ffff0000".
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>().name(QColor::HexArgb);
    if (auto* object = value.value<QObject*>())
        return object->objectName();
    // Lists are converted element by element, so URLs and colours inside them get the same
    // treatment; text is kept out so that it stays text.
    if (value.canConvert<QVariantList>() && value.userType() != QMetaType::QString) {
        QJsonArray list;
        for (const QVariant& element : value.toList())
            list.append(toJson(element));
        return list;
    }
    const QJsonValue json = QJsonValue::fromVariant(value);
    // Types without a JSON form of their own are sent as text where they have one.
    if (json.isNull() && value.canConvert<QString>())
        return value.toString();
    return json;
}

QJsonObject failure(const QString& error) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject success(QJsonObject reply = {}) {
    reply.insert(QStringLiteral("ok"), true);
    return reply;
}

// Windows opened on top of another one have a transient parent and are skipped. Since shown
// windows come first, a hidden one is returned when no shown one qualifies.
QQuickWindow* mainWindow() {
    for (QObject* root : windowRoots())
        if (auto* window = qobject_cast<QQuickWindow*>(root); window && !window->transientParent())
            return window;
    return nullptr;
}

// The shown item at `path` with its window and its centre in window coordinates.
struct Target {
    // Null when the lookup failed; `error` then holds the reason and `centre` means nothing.
    QQuickItem* item = nullptr;
    QPoint centre;
    QString error;
};

Target shownItem(const QString& path) {
    const Match match = resolve(path);
    // The cast also gives null for a match that is not an item, such as a timer, so both cases get
    // the same error.
    auto* item = qobject_cast<QQuickItem*>(match.object);
    if (!item)
        return {nullptr, {}, QStringLiteral("no item ") + path};
    if (!isShown(item))
        return {nullptr, {}, QStringLiteral("not visible: ") + path};
    // Mapping includes the position and scale of the parents. An unscaled item of 100 by 40 at
    // 10,20 in the window has its centre at 60,40.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return {item, centre.toPoint(), {}};
}

QList<QMessageBox*> shownDialogs() {
    QList<QMessageBox*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            dialogs.append(box);
    return dialogs;
}

// The title must match exactly; of several boxes with the same title the first one is taken.
QMessageBox* dialogTitled(const QString& title) {
    for (QMessageBox* box : shownDialogs())
        if (box->windowTitle() == title)
            return box;
    return nullptr;
}

// A failed grab gives a null image, reported as false just like a failed write. The format is PNG
// whatever the file's suffix.
bool saveImage(const QImage& image, const QString& file) {
    return !image.isNull() && image.save(file, "PNG");
}

// A missing object is a successful reply with "found" false, so a test can wait for something to
// appear or vanish without handling errors.
QJsonObject find(const QJsonObject& request) {
    const QString path = request.value(QStringLiteral("path")).toString();
    const Match match = resolve(path);
    if (!match.object)
        return success({{QStringLiteral("found"), false}});
    QJsonObject reply{{QStringLiteral("found"), true},
                      {QStringLiteral("count"), match.count},
                      {QStringLiteral("visible"), isShown(match.object)},
                      {QStringLiteral("enabled"), match.object->property("enabled").toBool()}};
    // Position is in window coordinates, while width and height are the item's own, before any
    // scaling. isEnabled() replaces the value read from the property above.
    if (auto* item = qobject_cast<QQuickItem*>(match.object)) {
        const QPointF topLeft = item->mapToScene(QPointF(0, 0));
        reply.insert(QStringLiteral("x"), topLeft.x());
        reply.insert(QStringLiteral("y"), topLeft.y());
        reply.insert(QStringLiteral("width"), item->width());
        reply.insert(QStringLiteral("height"), item->height());
        reply.insert(QStringLiteral("enabled"), item->isEnabled());
    }
    return success(reply);
}

QJsonObject get(const QJsonObject& request) {
    const QString path = request.value(QStringLiteral("path")).toString();
    const Match match = resolve(path);
    if (!match.object)
        return failure(QStringLiteral("no object ") + path);
    const QByteArray name = request.value(QStringLiteral("property")).toString().toUtf8();
    // property() returns an invalid value for an unknown name, which would reach the test as null;
    // checking first tells a misspelt name from an empty value. Dynamic properties are not in the
    // meta-object and need their own check.
    if (match.object->metaObject()->indexOfProperty(name.constData()) < 0 &&
        !match.object->dynamicPropertyNames().contains(name))
        return failure(QStringLiteral("no property ") + QString::fromUtf8(name));
    return success({{QStringLiteral("value"), toJson(match.object->property(name.constData()))}});
}

QJsonObject click(const QJsonObject& request, bool twice) {
    const Target target = shownItem(request.value(QStringLiteral("path")).toString());
    if (!target.item)
        return failure(target.error);
    QPoint at = target.centre;
    // The offset counts from the item's top left corner, and a missing y is read as 0: for an
    // unscaled item at 10,20, x 5 alone clicks at 15,20.
    if (request.contains(QStringLiteral("x")))
        at = target.item
                 ->mapToScene(QPointF(request.value(QStringLiteral("x")).toDouble(),
                                      request.value(QStringLiteral("y")).toDouble()))
                 .toPoint();
    // Not null here, because shownItem() accepts an item only with a visible window.
    QQuickWindow* window = target.item->window();
    // The pointer arrives before the press, so hover handling has run as it would for a user.
    QTest::mouseMove(window, at);
    if (twice)
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    else
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    return success();
}

// Falls back on the main window when no window has the focus or the focused one is not a Quick
// window.
QQuickWindow* focusedWindow() {
    if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()))
        return focused;
    return mainWindow();
}

QJsonObject type(const QJsonObject& request) {
    QQuickWindow* window = focusedWindow();
    if (!window)
        return failure(QStringLiteral("no window"));
    for (const QChar character : request.value(QStringLiteral("text")).toString()) {
        // Qt's key codes for letters are those of the capitals, while the event's text keeps the
        // case: "a" is sent as Key_A with text "a". A character outside ASCII, such as "é", goes
        // as Key_unknown and is carried by its text alone.
        const QChar upper = character.toUpper();
        const Qt::Key code = upper.unicode() < 0x7f ? Qt::Key(upper.unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, code, QString(character), Qt::NoModifier);
    }
    return success();
}

QJsonObject key(const QJsonObject& request) {
    // Return and Enter are different keys in Qt, so a handler for one does not react to the other.
    static const QHash<QString, Qt::Key> keys{{QStringLiteral("Return"), Qt::Key_Return},
                                              {QStringLiteral("Enter"), Qt::Key_Enter},
                                              {QStringLiteral("Escape"), Qt::Key_Escape},
                                              {QStringLiteral("Tab"), Qt::Key_Tab},
                                              {QStringLiteral("Backspace"), Qt::Key_Backspace}};
    const auto found = keys.constFind(request.value(QStringLiteral("key")).toString());
    if (found == keys.constEnd())
        return failure(QStringLiteral("unknown key"));
    QQuickWindow* window = focusedWindow();
    if (!window)
        return failure(QStringLiteral("no window"));
    QTest::keyClick(window, *found);
    return success();
}

QJsonObject drop(const QJsonObject& request) {
    const Target target = shownItem(request.value(QStringLiteral("path")).toString());
    if (!target.item)
        return failure(target.error);
    QList<QUrl> urls;
    for (const QJsonValue& url : request.value(QStringLiteral("urls")).toArray())
        urls.append(QUrl(url.toString()));
    // The events hold just a pointer to this object; it may live on the stack because sendEvent()
    // returns after delivery.
    QMimeData data;
    data.setUrls(urls);
    QQuickWindow* window = target.item->window();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // A Quick window picks the receiving item while the drag enters and moves, so a drop sent
    // alone would reach nobody.
    QDragEnterEvent enter(target.centre, actions, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(target.centre, actions, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent dropped(target.centre, actions, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &dropped);
    // "ok" says that the events were sent; "accepted" says whether something took the drop.
    return success({{QStringLiteral("accepted"), dropped.isAccepted()}});
}

QJsonObject grab(const QJsonObject& request) {
    QQuickWindow* window = mainWindow();
    if (const QString wanted = request.value(QStringLiteral("window")).toString(); !wanted.isEmpty()) {
        // Cleared so that an unknown name ends in a failure and not in a picture of the main
        // window.
        window = nullptr;
        for (QObject* root : windowRoots()) {
            auto* candidate = qobject_cast<QQuickWindow*>(root);
            if (candidate->objectName() == wanted || candidate->title() == wanted)
                window = candidate;
        }
    }
    if (!window)
        return failure(QStringLiteral("no such window"));
    if (!saveImage(window->grabWindow(), request.value(QStringLiteral("file")).toString()))
        return failure(QStringLiteral("the window could not be grabbed or saved"));
    return success();
}

QJsonObject dialogs() {
    QJsonArray list;
    for (QMessageBox* box : shownDialogs()) {
        QJsonArray buttons;
        // Removes the shortcut marker, so "&Yes" is listed as "Yes", the form pressDialogButton()
        // compares with. text() returns a copy, so the button keeps its label.
        for (QAbstractButton* button : box->buttons())
            buttons.append(button->text().remove(QLatin1Char('&')));
        list.append(QJsonObject{{QStringLiteral("title"), box->windowTitle()},
                                {QStringLiteral("text"), box->text()},
                                {QStringLiteral("buttons"), buttons}});
    }
    return success({{QStringLiteral("dialogs"), list}});
}

QJsonObject pressDialogButton(const QJsonObject& request) {
    QMessageBox* box = dialogTitled(request.value(QStringLiteral("title")).toString());
    if (!box)
        return failure(QStringLiteral("no such dialog"));
    const QString wanted = request.value(QStringLiteral("button")).toString();
    for (QAbstractButton* button : box->buttons())
        if (button->text().remove(QLatin1Char('&')) == wanted) {
            // Success means the button was found and clicked, not that the dialog has closed.
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            return success();
        }
    return failure(QStringLiteral("no such button"));
}

QJsonObject grabDialog(const QJsonObject& request) {
    QMessageBox* box = dialogTitled(request.value(QStringLiteral("title")).toString());
    if (!box)
        return failure(QStringLiteral("no such dialog"));
    if (!saveImage(box->grab().toImage(), request.value(QStringLiteral("file")).toString()))
        return failure(QStringLiteral("the dialog could not be grabbed or saved"));
    return success();
}

// Names are compared exactly, case included. A missing command is read as empty text and ends at
// the unknown-command failure.
QJsonObject answer(const QJsonObject& request) {
    const QString command = request.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("find"))
        return find(request);
    if (command == QLatin1String("get"))
        return get(request);
    if (command == QLatin1String("click"))
        return click(request, false);
    if (command == QLatin1String("doubleClick"))
        return click(request, true);
    if (command == QLatin1String("type"))
        return type(request);
    if (command == QLatin1String("key"))
        return key(request);
    if (command == QLatin1String("drop"))
        return drop(request);
    if (command == QLatin1String("grab"))
        return grab(request);
    if (command == QLatin1String("dialogs"))
        return dialogs();
    if (command == QLatin1String("pressDialogButton"))
        return pressDialogButton(request);
    if (command == QLatin1String("grabDialog"))
        return grabDialog(request);
    return failure(QStringLiteral("unknown command ") + command);
}

void serve(QLocalSocket* socket) {
    // The socket deletes itself once the client has gone; as it is also the context of the handler
    // below, that connection ends with it.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        // One signal can bring several requests or part of one: complete lines are answered in
        // order, and an unfinished line stays buffered until the rest arrives.
        while (socket->canReadLine()) {
            // Broken JSON, an array and an empty object all become an empty object here, and so
            // get the failure reply.
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            const QJsonObject reply =
                request.isEmpty() ? failure(QStringLiteral("not a JSON object")) : answer(request);
            // The compact form has no line breaks, which keeps a reply on one line.
            socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
            socket->flush();
        }
    });
}

void listen() {
    const QString path = qEnvironmentVariable("TRIVANE_AUTOMATION_SOCKET");
    if (path.isEmpty())
        return;
    auto* server = new QLocalServer(QCoreApplication::instance());
    // Limits the socket to the current user; it has an effect only when set before listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a run that did not end cleanly would make listen() fail.
    QFile::remove(path);
    // A failure is logged and the program goes on without the endpoint.
    if (!server->listen(path)) {
        qWarning().noquote() << "automation: cannot listen at" << path << server->errorString();
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        // One signal can stand for several waiting clients, so the queue is emptied.
        while (QLocalSocket* socket = server->nextPendingConnection())
            serve(socket);
    });
}

} // namespace

void startEndpoint() {
    // From the event loop: a second start, which only wakes the first and ends, never gets here
    // and so never takes the first one's socket.
    QTimer::singleShot(0, QCoreApplication::instance(), &listen);
}

} // namespace automation

namespace {
// Tests that run programs side by side give each its own local server ports, so that they never
// compete with each other or with the machine for the fixed ones: TRIVANE_LOCAL_PORTS is a
// comma-separated list, 0 for any free port. Unset, the program keeps its usual list.
void useTestPorts() {
    const QString list = qEnvironmentVariable("TRIVANE_LOCAL_PORTS");
    if (list.isEmpty())
        return;
    std::vector<uint16_t> ports;
    // One bad entry, including the empty one after a trailing comma, drops the whole list:
    // "8000,abc" leaves the usual ports in place.
    for (const QString& item : list.split(QLatin1Char(','))) {
        bool ok = false;
        const uint port = item.trimmed().toUInt(&ok);
        // Checked before the cast to 16 bits, which would turn 70000 into 4464.
        if (!ok || port > 65535) {
            qWarning().noquote() << "automation: TRIVANE_LOCAL_PORTS is not a list of ports:" << list;
            return;
        }
        ports.push_back(static_cast<uint16_t>(port));
    }
    Moravel::LocalServer::setCandidatePorts(std::move(ports));
}

// Runs while the application object is being constructed, so the ports are in place before code
// that follows the construction can start the local server.
void startAutomationEndpoint() {
    useTestPorts();
    automation::startEndpoint();
}
} // namespace

// The program's main() is the packaged one; the endpoint starts with its application object.
Q_COREAPP_STARTUP_FUNCTION(startAutomationEndpoint)
