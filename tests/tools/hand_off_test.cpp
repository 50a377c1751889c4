// The hand-off block and its path list: what the file-manager side writes is what the program
// reads, and nothing outside this user's block of the agreed size is ever read or written.
#include "platform/SharedBlock.h"
#include "shell/HandOff.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trivane;
namespace SharedBlock = trivane::platform::SharedBlock;

namespace {
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}
QStringList list(std::initializer_list<const char*> items) {
    QStringList paths;
    for (const char* item : items) {
        paths << text(item);
    }
    return paths;
}
} // namespace

class HandOffTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SharedBlock::remove(); }
    void cleanup() { SharedBlock::remove(); }

    void readsWhatWasWritten() {
        QVERIFY(!HandOff::readBlock().has_value());
        const QString joined = HandOff::joinPaths(list({"/tmp/ä ö/📁", "/tmp/b"}));
        QString error;
        QVERIFY2(HandOff::writeBlock(joined, &error), qPrintable(error));
        QCOMPARE(HandOff::readBlock(), std::optional<QString>(joined));

        // A shorter text overwrites a longer one; its terminator ends it.
        QVERIFY(HandOff::writeBlock(QStringLiteral("/c")));
        QCOMPARE(HandOff::readBlock(), std::optional<QString>(QStringLiteral("/c")));
    }

    // A name may hold ";": the pieces after it are not paths of their own, and nothing is ever
    // read relative to the working folder.
    void splitKeepsNamesWithSemicolonsWhole() {
        const struct {
            const char* joined;
            QStringList paths;
        } cases[] = {
            {"/home/a/x.txt;/home/a/y", {QStringLiteral("/home/a/x.txt"), QStringLiteral("/home/a/y")}},
            {"/home/a/;.ssh", {QStringLiteral("/home/a/;.ssh")}},
            {"/home/a/b;c;/d", {QStringLiteral("/home/a/b;c"), QStringLiteral("/d")}},
            {".ssh;/home/a/x", {QStringLiteral("/home/a/x")}},
            {"/home/a/x;", {QStringLiteral("/home/a/x;")}},
            {"relative;..", {}},
            {"", {}},
        };
        for (const auto& c : cases)
            QCOMPARE(HandOff::splitPaths(text(c.joined)), c.paths);
        const QStringList chosen = {QStringLiteral("/srv/;.ssh"), QStringLiteral("/srv/a;b/c;d.txt")};
        QCOMPARE(HandOff::splitPaths(HandOff::joinPaths(chosen)), chosen);
    }

    void blockHasTheAgreedLayout() {
        QVERIFY(HandOff::writeBlock(QStringLiteral("/a;/b")));
        const int fd = shm_open(SharedBlock::systemName().c_str(), O_RDONLY, 0);
        QVERIFY(fd >= 0);
        struct stat status {};
        QCOMPARE(fstat(fd, &status), 0);
        QCOMPARE(static_cast<qint64>(status.st_size), qint64(26000));
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        char bytes[12] = {};
        QCOMPARE(pread(fd, bytes, sizeof bytes, 0), ssize_t(sizeof bytes));
        close(fd);
        const char expected[12] = {'/', 0, 'a', 0, ';', 0, '/', 0, 'b', 0, 0, 0};
        QCOMPARE(QByteArray(bytes, 12), QByteArray(expected, 12));
    }

    void textThatDoesNotFitIsRefusedWhole() {
        const QString longest(int(SharedBlock::longestText), QLatin1Char('x'));
        QVERIFY(HandOff::fitsBlock(longest));
        QVERIFY(HandOff::writeBlock(longest));
        QCOMPARE(HandOff::readBlock()->size(), longest.size());

        QVERIFY(!HandOff::fitsBlock(longest + QLatin1Char('x')));
        QString error;
        QVERIFY(!HandOff::writeBlock(longest + QLatin1Char('x'), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(HandOff::readBlock()->size(), longest.size());
    }

    void unterminatedTextEndsAtTheBlock() {
        // A writer that fills the block without a terminator must not make us read past it.
        const int fd = shm_open(SharedBlock::systemName().c_str(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(ftruncate(fd, 26000), 0);
        const QByteArray fill(26000, 'a');
        QCOMPARE(pwrite(fd, fill.constData(), fill.size(), 0), ssize_t(fill.size()));
        close(fd);
        QCOMPARE(HandOff::readBlock()->size(), 13000);
    }

    void blockOpenToOthersIsNotTrusted() {
        QVERIFY(HandOff::writeBlock(QStringLiteral("/a")));
        const int fd = shm_open(SharedBlock::systemName().c_str(), O_RDWR, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(fchmod(fd, 0666), 0);
        close(fd);
        QVERIFY(!HandOff::readBlock().has_value());
        QString error;
        QVERIFY(!HandOff::writeBlock(QStringLiteral("/b"), &error));
        QVERIFY(error.contains(QStringLiteral("other users")));
    }
};

QTEST_GUILESS_MAIN(HandOffTest)
#include "hand_off_test.moc"
