// 500 TCP connect/close cycles, ended in turn by the operator, by the peer in
// order and by the peer with a reset, and 200 serial open/close cycles with a
// command on each: the process's open descriptors come back to where they
// started. (The AddressSanitizer build checks for leaks at exit.)
#include "read_state_frames.h"
#include "tcp_peer.h"
#include "testing/console_rig.h"
#include "testing/process_meter.h"
#include "testing/pty_pair.h"

#include <QtTest>

using namespace kestrova;
using namespace kestrova::test;
using namespace kestrova::testing;

namespace {

constexpr int kTcpCycles = 500;
constexpr int kSerialCycles = 200;

}  // namespace

class LinkCyclesTest : public QObject {
    Q_OBJECT
private slots:
    void tcpConnectCloseCyclesLeaveNoDescriptorBehind()
    {
        TcpPeer peer;
        QVERIFY(peer.listening());
        SimConsole c;
        const auto cycle = [&](int i) {
            c.connectTo(peer.port());
            if (!waitUntil([&] { return c.tcpConnected(); }) || !peer.accept()) return false;
            switch (i % 3) {
            case 0: break;  // the operator closes
            case 1:
                peer.close();
                if (!waitUntil([&] { return !c.socket.Active(); })) return false;
                break;
            case 2: {
                const std::size_t shown = c.boxes();
                peer.reset();
                if (!waitUntil([&] { return c.boxes() > shown; })) return false;
                break;
            }
            }
            c.form.BitBtn3->click();  // "close TCP"
            if (c.form.BitBtn3->text() != "connect TCP") return false;
            if (!waitUntil([&] { return peer.board().state() == QAbstractSocket::UnconnectedState; })) return false;
            peer.forget();
            return true;
        };
        QVERIFY(cycle(0));  // whatever Qt opens once and keeps is open from here on
        const int descriptors = openDescriptors();
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= kTcpCycles; ++i) QVERIFY2(cycle(i), qPrintable(QString("cycle %1").arg(i)));
        qInfo("%d TCP cycles in %lld ms; descriptors %d before, %d after", kTcpCycles, clock.elapsed(), descriptors,
              openDescriptors());
        QCOMPARE(openDescriptors(), descriptors);
        QCOMPARE(c.boxes(), size_t(kTcpCycles / 3 + 1));  // one "Can not connect this IP" per reset
        QVERIFY(!c.socket.Active());
    }

    void serialOpenCloseCyclesLeaveNoDescriptorBehind()
    {
        PtyPair pty;
        QVERIFY(pty.ok());
        SimConsole c(pty.directory());
        const auto cycle = [&] {
            c.openCom5();
            if (!c.serialOpen()) return false;
            pty.takeSent();
            c.form.Button7->click();
            if (!waitUntil([&] { return pty.sentSoFar() == kReadState; })) return false;
            c.platform.advance(100);
            c.form.BitBtn2->click();
            return !c.serialOpen();
        };
        QVERIFY(cycle());
        const int descriptors = openDescriptors();
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= kSerialCycles; ++i) QVERIFY2(cycle(), qPrintable(QString("cycle %1").arg(i)));
        qInfo("%d serial cycles in %lld ms; descriptors %d before, %d after", kSerialCycles, clock.elapsed(),
              descriptors, openDescriptors());
        QCOMPARE(openDescriptors(), descriptors);
        QCOMPARE(c.boxes(), size_t(0));
    }
};

QTEST_MAIN(LinkCyclesTest)
#include "tst_link_cycles.moc"
