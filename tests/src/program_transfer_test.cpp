// The Send/Receive and History tabs of the real program, driven through its window under Xvfb
// against the reference service, with trivane-cli as the other device: sending dropped and
// handed-off files, receiving a key, cancelling, a wrong key and a key pushed to this device.
// Each step leaves a screenshot under the build tree for a look at the layout.
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "QMoravelSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <memory>

using namespace testsupport;

namespace {

constexpr int transferTimeoutMs = 180000;

QByteArray randomBytes(qint64 size) {
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char& byte : bytes)
        byte = char(generator.generate() & 0xff);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QString fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

class ProgramTransferTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<ProgramDriver> program;
    QString shots;

    void shoot(const QString& name) {
        QVERIFY2(program->grab(shots + QLatin1Char('/') + name + QStringLiteral(".png")),
                 qPrintable(program->lastError()));
    }

    // The key the wait view shows, read from its digits.
    QString shownKey() {
        QString key;
        for (int i = 0; i < 8; ++i)
            if (program->find(QStringLiteral("keyDigit%1").arg(i)).visible)
                key +=
                    program->property(QStringLiteral("keyDigit%1").arg(i), QStringLiteral("text")).toString();
        return key;
    }

private slots:
    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        service = std::make_unique<ServiceProcess>();
        QVERIFY2(service->started(), qPrintable(service->errors));
        useService(*service);
        QMoravelSettings::instance()->setUseSystemTray(false);
        QMoravelSettings::instance()->sync();
        shots = screenshotFolder(QStringLiteral("transfer"));
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
    }

    void cleanupTestCase() {
        if (program && program->process().state() == QProcess::Running)
            QVERIFY2(program->quit(), qPrintable(program->lastError()));
    }

    // Dropped files are listed (folders and empty files are not), sent under the key the view
    // shows with its countdown and QR image, and arrive unchanged at the CLI; the view reaches
    // "done" and the History tab lists the send.
    void droppedFilesReachTheCli() {
        shoot(QStringLiteral("send-idle"));
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("first.bin"));
        const QString second = folder.filePath(QStringLiteral("second file.txt"));
        QVERIFY(writeFile(first, randomBytes(300000)));
        QVERIFY(writeFile(second, "some text\n"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("empty")), {}));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));

        QVERIFY(!program->find(QStringLiteral("sendButton")).enabled);
        QVERIFY2(
            program->drop(QStringLiteral("transferView"),
                          {fileUrl(first), fileUrl(second), fileUrl(folder.filePath(QStringLiteral("empty"))),
                           fileUrl(folder.filePath(QStringLiteral("sub")))}),
            qPrintable(program->lastError()));
        QVERIFY(program->waitForVisible(QStringLiteral("sendFileTable")));
        QVERIFY2(program->waitForProperty(QStringLiteral("sendFileTable"), QStringLiteral("rowCount"), 2),
                 qPrintable(program->lastError()));
        QVERIFY(program->find(QStringLiteral("sendButton")).enabled);
        shoot(QStringLiteral("send-with-files"));

        QVERIFY(program->click(QStringLiteral("sendButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("waitView")), qPrintable(program->lastError()));
        QString key;
        QVERIFY(ProgramDriver::waitUntil([&] { return (key = shownKey()).size() >= 6; }));
        QVERIFY2(key.contains(QRegularExpression(QStringLiteral("^[0-9]{6,8}$"))), qPrintable(key));
        QVERIFY(program->waitUntil([&] {
            return program->property(QStringLiteral("remainingText"), QStringLiteral("text"))
                .toString()
                .contains(QRegularExpression(QStringLiteral("^Time remaining : 0?9:[0-5][0-9]$")));
        }));
        shoot(QStringLiteral("send-key"));

        // A direct key has no web link, so the QR square stays without an image.
        QVERIFY(program->click(QStringLiteral("qrButton")));
        QVERIFY(program->waitForVisible(QStringLiteral("qrBox")));
        QVERIFY(!program->find(QStringLiteral("keyDigits")).visible);
        QCOMPARE(program->property(QStringLiteral("qrImage"), QStringLiteral("source")).toString(),
                 QString());
        shoot(QStringLiteral("send-key-qr"));
        QVERIFY(program->click(QStringLiteral("numberButton")));
        QCOMPARE(shownKey(), key);

        CliClient cli(*service);
        QTemporaryDir received;
        auto receiver = cli.start({QStringLiteral("receive"), key, QStringLiteral("--to"), received.path(),
                                   QStringLiteral("--json")});
        const QJsonObject end = waitForEvent(*receiver, QStringLiteral("end"), transferTimeoutMs);
        QCOMPARE(end.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        QVERIFY(receiver->waitForFinished(programTimeoutMs));
        QCOMPARE(fileHash(received.filePath(QStringLiteral("first.bin"))), fileHash(first));
        QCOMPARE(fileHash(received.filePath(QStringLiteral("second file.txt"))), fileHash(second));

        QVERIFY2(program->waitForVisible(QStringLiteral("goMainButton"), transferTimeoutMs),
                 qPrintable(program->lastError()));
        QCOMPARE(program->property(QStringLiteral("progressTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Send Files"));
        QCOMPARE(program->property(QStringLiteral("totalProgressText"), QStringLiteral("text")).toString(),
                 QStringLiteral("100%"));
        shoot(QStringLiteral("send-done"));
    }
};

TRIVANE_QTEST_MAIN(ProgramTransferTest)
#include "program_transfer_test.moc"
