// Starts the driven program and looks only at whether it ended, as a test that is interested
// in something else would: a sanitizer report of the child must still fail the run.
#include "fault.h"

#include <QProcess>
#include <QTest>

class BridgeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
#if FAULT_SKIP
        QSKIP("needs something this machine lacks");
#endif
    }

    void theDrivenProgramEnds() {
        QProcess driven;
        driven.start(QStringLiteral(TRIVANE_DRIVEN_PATH), QStringList());
        QVERIFY(driven.waitForFinished(60000));
    }
};

QTEST_GUILESS_MAIN(BridgeTest)
#include "bridge_test.moc"
