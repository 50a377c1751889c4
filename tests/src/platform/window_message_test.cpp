// The window-message channel and the single-instance lock between processes of one user.
#include "support/TestMain.h"

#include "platform/InstanceLock.h"
#include "platform/WindowMessage.h"

#include <QAbstractNativeEventFilter>
#include <QFile>
#include <QSignalSpy>

#include <optional>
#include <thread>

using namespace trivane::platform;

namespace {

// Shared by the slots, which works because each receiver is destroyed at the end of its slot and
// gives the title free again.
const QString title = QStringLiteral("Trivane Test Window");

// Consumes the messages it is told to and counts what it saw.
class RecordingFilter : public QAbstractNativeEventFilter {
public:
    // The answer matters only for a request; for a posted message nobody reads it, hence the
    // default of 0.
    explicit RecordingFilter(quint32 consumed, long answer = 0) : consumed_(consumed), answer_(answer) {}
    bool nativeEventFilter(const QByteArray& type, void* message, long* result) override {
        // The type is checked before the cast, because the application also passes the platform's
        // own events through native filters, and their message pointer leads to something else.
        if (type != nativeEventType)
            return false;
        // Recorded before the decision, so `seen` holds the messages passed on as well as the
        // consumed ones.
        seen.append(static_cast<WindowMessage*>(message)->message);
        if (seen.constLast() != consumed_)
            return false;
        *result = answer_;
        // Returning true ends the handling: the receiver then emits no messageReceived, and the
        // value in *result becomes the requester's answer.
        return true;
    }
    QList<quint32> seen;

private:
    quint32 consumed_;
    long answer_;
};

} // namespace

// Sender and receiver share one process here, but messages still travel through the socket and the
// event loop. So received messages are checked only after a wait that runs the loop.
class WindowMessageTest : public QObject {
    Q_OBJECT
private slots:
    void postedMessagesArriveInOrder() {
        WindowMessageReceiver receiver;
        QVERIFY(receiver.listen(title));
        QSignalSpy received(&receiver, &WindowMessageReceiver::messageReceived);

        auto window = findWindow(title);
        QVERIFY(window);
        QVERIFY(window->post({Message::FilesHandedOver, 0, 0}));
        // 0xFFFFFFFFFF needs 40 bits and -7 needs a sign, so a channel that cut either parameter
        // to 32 unsigned bits would fail the checks below.
        QVERIFY(window->post({Message::ShowWindow, 0xFFFFFFFFFFull, -7}));
        QVERIFY(postWindowMessage(title, Message::Quit));

        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, 10000);
        QCOMPARE(received.at(0).at(0).toUInt(), Message::FilesHandedOver);
        QCOMPARE(received.at(1).at(0).toUInt(), Message::ShowWindow);
        QCOMPARE(received.at(1).at(1).toULongLong(), 0xFFFFFFFFFFull);
        QCOMPARE(received.at(1).at(2).toLongLong(), -7);
        QCOMPARE(received.at(2).at(0).toUInt(), Message::Quit);
    }

    // A window still starting up can be found at once; what it is sent waits, in order, until it
    // is released, and a request gets the native filter's result as its answer.
    void heldMessagesWaitForReleaseAndRequestsGetTheAnswer() {
        WindowMessageReceiver receiver;
        // Held before listening starts, so no message can slip through in between.
        receiver.hold();
        QVERIFY(receiver.listen(title));
        QSignalSpy received(&receiver, &WindowMessageReceiver::messageReceived);
        QVERIFY(postWindowMessage(title, Message::ShowWindow));
        std::optional<qint64> answer;
        // request() blocks until it is answered, and the answer comes from this thread's event
        // loop, so the call needs a thread of its own. Its 30 seconds outlast the hold and the
        // wait that follow.
        std::thread requester([&answer] {
            if (auto window = findWindow(title))
                answer = window->request({Message::FilesHandedOver, 0, 0}, 30000);
        });
        // Runs the event loop, so both messages have time to arrive and would be emitted if they
        // were not held.
        QTest::qWait(500);
        QCOMPARE(received.count(), 0);

        RecordingFilter filter(Message::FilesHandedOver, 42);
        // Installed before the release, or the held request would be handled without the filter
        // and its 42.
        qApp->installNativeEventFilter(&filter);
        receiver.release();
        QTRY_COMPARE_WITH_TIMEOUT(filter.seen.size(), 2, 10000);
        // `answer` is written by the other thread without a lock, so it may be read only after the
        // join.
        requester.join();
        qApp->removeNativeEventFilter(&filter);
        QCOMPARE(filter.seen, (QList<quint32>{Message::ShowWindow, Message::FilesHandedOver}));
        // Only ShowWindow is emitted, since the filter consumed the request.
        QCOMPARE(received.count(), 1);
        QCOMPARE(answer, std::optional<qint64>(42));
    }

    void noWindowNoTarget() {
        QVERIFY(!findWindow(QStringLiteral("No Such Window")));
        QVERIFY(!postWindowMessage(QStringLiteral("No Such Window"), Message::ShowWindow));
    }

    void oneLiveReceiverPerTitleAndLeftoversAreReplaced() {
        {
            WindowMessageReceiver first;
            QVERIFY(first.listen(title));
            WindowMessageReceiver second;
            // A live receiver keeps its title: the second attempt fails and leaves the first one
            // in place.
            QVERIFY(!second.listen(title));
        }
        // Both receivers are gone here, and the socket file has to go with them.
        QVERIFY(!QFile::exists(windowSocketPath(title)));
        // A socket file left by a process that ended does not block the next window.
        QFile leftover(windowSocketPath(title));
        // An ordinary file at the socket's path is enough to play the leftover, as nobody listens
        // behind it.
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        WindowMessageReceiver next;
        QVERIFY(next.listen(title));
        QVERIFY(findWindow(title));
    }

    void nativeFiltersSeeMessagesFirst() {
        WindowMessageReceiver receiver;
        QVERIFY(receiver.listen(title));
        RecordingFilter filter(Message::FilesHandedOver);
        qApp->installNativeEventFilter(&filter);
        QSignalSpy received(&receiver, &WindowMessageReceiver::messageReceived);
        QVERIFY(postWindowMessage(title, Message::FilesHandedOver));
        QVERIFY(postWindowMessage(title, Message::ShowWindow));
        // ShowWindow was sent second, so once it has arrived the first message has been dealt with
        // too; a count of 1 then proves that the first was not emitted.
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
        qApp->removeNativeEventFilter(&filter);
        QCOMPARE(filter.seen, (QList<quint32>{Message::FilesHandedOver, Message::ShowWindow}));
        QCOMPARE(received.at(0).at(0).toUInt(), Message::ShowWindow); // the consumed one is not emitted
    }

    void socketIsPrivateToTheUser() {
        WindowMessageReceiver receiver;
        QVERIFY(receiver.listen(title));
        // On Unix the right to connect to a socket follows from its file permissions, so group and
        // others must have none.
        const auto permissions = QFile::permissions(windowSocketPath(title));
        QVERIFY(
            !(permissions & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup)));
    }

    void wireFormIsTwentyLittleEndianBytes() {
        const QByteArray wire = toWire({0x502, 1, -1});
        QCOMPARE(wire.size(), wireSize);
        // Four bytes of message and twice eight of parameters make twenty. With the lowest byte
        // first, 0x502 becomes 02050000, 1 becomes 01 and seven zero bytes, and -1 eight bytes of
        // ff.
        QCOMPARE(wire.toHex(), QByteArray("020500000100000000000000ffffffffffffffff"));
        const WindowMessage back = fromWire(wire.constData());
        QCOMPARE(back.message, 0x502u);
        QCOMPARE(back.wParam, 1ull);
        QCOMPARE(back.lParam, -1ll);
    }

    void instanceLockIsHeldOncePerId() {
        // Held by pointer, so that the lock can be given up in the middle of the test.
        auto first = std::make_unique<InstanceLock>(QStringLiteral("TrivaneTest"));
        QVERIFY(first->isHeld());
        // The temporary dies at the end of the statement. Its failed attempt must not release the
        // lock held by `first`, and another id is not affected by it.
        QVERIFY(!InstanceLock(QStringLiteral("TrivaneTest")).isHeld());
        QVERIFY(InstanceLock(QStringLiteral("OtherId")).isHeld());
        first.reset();
        QVERIFY(InstanceLock(QStringLiteral("TrivaneTest")).isHeld());
    }
};

TRIVANE_QTEST_MAIN(WindowMessageTest)
#include "window_message_test.moc"
