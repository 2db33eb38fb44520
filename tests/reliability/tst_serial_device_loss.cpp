// The serial device goes away under an open port, as a pulled USB adapter
// does: its tty hangs up while the console holds it. Idle, in the middle of a
// reply, and right after a send, the console neither crashes nor spins (it
// runs here on Qt's real timers, and its CPU time is measured over 5 s) nor
// shows a stream of boxes; once the device is back behind the same name,
// closing and opening the port works and the board answers.
#include "read_state_frames.h"
#include "testing/console_rig.h"
#include "testing/process_meter.h"
#include "testing/pty_pair.h"

#include <QtTest>

using namespace kestrova;
using namespace kestrova::test;
using namespace kestrova::testing;

namespace {


constexpr int kMeasureMs = 5000;
constexpr double kMaxCoreShare = 0.02;

enum class LostWhen { Idle, MidReply, RightAfterASend };

template <typename C>
bool boardAnswersReadState(C& c, PtyPair& pty)
{
    pty.takeSent();
    c.form.Button7->click();
    if (!waitUntil([&] { return pty.sentSoFar() == kReadState; })) return false;
    pty.send(kStateReply);
    return waitUntil([&] { return c.status() == "Read ok!"; });
}

}  // namespace

class SerialDeviceLossTest : public QObject {
    Q_OBJECT
private slots:
    void aLostDeviceCostsNoCpuShowsNoBoxesAndWorksAgainOnceBack_data()
    {
        QTest::addColumn<LostWhen>("when");
        QTest::addColumn<QString>("statusWhileLost");
        QTest::newRow("idle") << LostWhen::Idle << "Read ok!";
        // The half reply taken in before the loss is judged as no frame, which
        // stops the reply time-out.
        QTest::newRow("in the middle of a reply") << LostWhen::MidReply << "";
        QTest::newRow("right after a send") << LostWhen::RightAfterASend << "time out!";
    }
    void aLostDeviceCostsNoCpuShowsNoBoxesAndWorksAgainOnceBack()
    {
        QFETCH(LostWhen, when);
        QFETCH(QString, statusWhileLost);
        PtyPair pty;
        QVERIFY(pty.ok());
        RealTimeConsole c(pty.directory());
        c.openCom5();
        QVERIFY(c.serialOpen());
        QVERIFY(boardAnswersReadState(c, pty));

        pty.takeSent();
        switch (when) {
        case LostWhen::Idle: break;
        case LostWhen::MidReply:
            c.form.Button7->click();
            QVERIFY(waitUntil([&] { return pty.sentSoFar() == kReadState; }));
            pty.send(kHalfStateReply);
            QVERIFY(waitUntil([&] { return c.assembly.Timer2.Enabled(); }));
            break;
        case LostWhen::RightAfterASend: c.form.Button7->click(); break;
        }
        pty.lose();

        const double cpuBefore = cpuSeconds();
        runFor(kMeasureMs);
        const double share = (cpuSeconds() - cpuBefore) / (kMeasureMs / 1000.0);
        qInfo("CPU while the device is lost: %.2f %% of a core", share * 100);
        QVERIFY2(share <= kMaxCoreShare, qPrintable(QString("%1 % of a core").arg(share * 100)));
        QCOMPARE(c.boxes(), size_t(0));
        QCOMPARE(c.status(), statusWhileLost);
        QVERIFY(c.serialOpen());  // the component does not notice: its reads just fail
        QCOMPARE(c.form.BitBtn2->text(), "CLOSE");
        QVERIFY(c.rxCountInRange());

        QVERIFY(pty.bringBack());
        c.form.BitBtn2->click();
        QCOMPARE(c.form.BitBtn2->text(), "OPEN");
        QVERIFY(!c.serialOpen());
        c.form.BitBtn2->click();
        QCOMPARE(c.form.BitBtn2->text(), "CLOSE");
        QVERIFY(c.serialOpen());
        QVERIFY(boardAnswersReadState(c, pty));
        QCOMPARE(c.boxes(), size_t(0));
    }

    void aPortClosedWhileItsDeviceIsGoneOpensAgainOnceItIsBack()
    {
        PtyPair pty;
        QVERIFY(pty.ok());
        const int descriptors = openDescriptors();
        {
            SimConsole c(pty.directory());
            c.openCom5();
            QVERIFY(c.serialOpen());
            pty.lose();
            c.platform.advance(1000);
            c.form.Button7->click();  // written into the void: nothing reported
            QCOMPARE(c.form.Edit4->text(), "68 01 A7 01 00 A7 16");
            c.platform.advance(500);
            QCOMPARE(c.status(), "time out!");

            c.form.BitBtn2->click();
            QCOMPARE(c.form.BitBtn2->text(), "OPEN");
            c.form.BitBtn2->click();  // nothing behind the name now
            QCOMPARE(c.lastBox(), std::string("com open error！."));
            QCOMPARE(c.form.BitBtn2->text(), "OPEN");
            QCOMPARE(c.boxes(), size_t(1));

            QVERIFY(pty.bringBack());
            c.form.BitBtn2->click();
            QVERIFY(c.serialOpen());
            c.form.Button7->click();
            QVERIFY(waitUntil([&] { return pty.sentSoFar() == kReadState; }));
            pty.send(kStateReply);
            QVERIFY(waitUntil([&] { return c.comm.DataCount() == quint32(kStateReply.size()); }));
            c.platform.advance(200);
            QCOMPARE(c.status(), "Read ok!");
            c.form.BitBtn2->click();
            QVERIFY(!c.serialOpen());
        }
        QCOMPARE(openDescriptors(), descriptors);
    }
};

QTEST_MAIN(SerialDeviceLossTest)
#include "tst_serial_device_loss.moc"
