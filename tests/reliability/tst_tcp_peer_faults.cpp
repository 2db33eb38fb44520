// A TCP peer that resets the connection, closes it after half a frame, or
// accepts and never answers: the socket tells a reset from an orderly close,
// the window answers a reset with "Can not connect this IP" alone, keeps its
// link state, keeps turning its event loop and gives the outcomes its commands
// define. Timers run on the virtual clock; socket I/O is real.
#include "read_state_frames.h"
#include "tcp_peer.h"
#include "testing/console_rig.h"

#include "ui/widgets/check_box.h"

#include <QtTest>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;
using namespace kestrova::testing;

namespace {

const std::string kCanNotConnect = "Can not connect this IP";
constexpr qint64 kResponsiveMs = 1000;  // the longest the event loop may stand still

enum class PeerEnd { Reset, OrderlyClose };

struct TcpConsole : SimConsole {
    TcpPeer peer;
    EventLoopWatch loop;

    // Connected, with the peer's end taken.
    bool connect()
    {
        connectTo(peer.port());
        return waitUntil([this] { return tcpConnected(); }) && peer.accept();
    }

    // The link state a socket error leaves: the message shown once, the serial
    // button usable, and the TCP link still counted as up.
    void verifyStateAfterOneError()
    {
        QCOMPARE(boxes(), size_t(1));
        QCOMPARE(lastBox(), kCanNotConnect);
        QCOMPARE(platform.messages.back().icon, platform::MessageIcon::None);
        QVERIFY(form.BitBtn2->isEnabled());
        QVERIFY(state().TcpLinkUp);
        QCOMPARE(form.BitBtn3->text(), "close TCP");
        QCOMPARE(form.BitBtn3->fontColor(), QColor(Qt::red));
    }

    // A command after the connection is gone: echoed and logged, nothing
    // leaves, then "time out!" and no further box.
    void verifyCommandTimesOut()
    {
        const int lines = logLines();
        const std::size_t shown = boxes();
        form.Button7->click();
        QCOMPARE(form.Edit4->text(), "68 01 A7 01 00 A7 16");
        QCOMPARE(logLines(), lines + 1);
        QCOMPARE(status(), "");
        platform.advance(500);
        QCOMPARE(status(), "time out!");
        QCOMPARE(boxes(), shown);
    }
};

}  // namespace

class TcpPeerFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void theTestPeersResetReallyResets()
    {
        TcpPeer peer;
        QVERIFY(peer.listening());
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(peer.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QVERIFY(peer.accept());
        peer.reset();
        char byte = 0;
        errno = 0;
        QCOMPARE(::recv(client, &byte, 1, 0), ssize_t(-1));
        QCOMPARE(errno, ECONNRESET);
        ::close(client);
    }

    void theSocketReportsAResetAsAnErrorAndAnOrderlyCloseNot_data()
    {
        QTest::addColumn<PeerEnd>("end");
        QTest::addColumn<int>("errors");
        QTest::newRow("reset") << PeerEnd::Reset << 1;
        QTest::newRow("orderly close") << PeerEnd::OrderlyClose << 0;
    }
    void theSocketReportsAResetAsAnErrorAndAnOrderlyCloseNot()
    {
        QFETCH(PeerEnd, end);
        QFETCH(int, errors);
        testing::SimPlatform sim;
        platform::EventLoopClientSocket socket(sim);
        std::vector<platform::TErrorEvent> reported;
        socket.OnError = [&](platform::TClientSocket&, platform::TErrorEvent event, int& code) {
            reported.push_back(event);
            code = 0;
        };
        TcpPeer peer;
        socket.setHost("127.0.0.1");
        socket.setPort(peer.port());
        socket.setActive(true);
        QVERIFY(waitUntil([&] { return socket.Active(); }));
        QVERIFY(peer.accept());

        end == PeerEnd::Reset ? peer.reset() : peer.close();
        QVERIFY(waitUntil([&] { return !socket.Active(); }));
        runFor(50);  // any late notification would come now
        QCOMPARE(int(reported.size()), errors);
        if (errors) QCOMPARE(reported.front(), platform::eeDisconnect);
        QVERIFY(sim.messages.empty());  // the handler took the error: no error of the socket's own
    }

    void aResetBetweenCommandsIsAnsweredWithCanNotConnectAlone()
    {
        TcpConsole c;
        QVERIFY(c.connect());
        c.form.Button7->click();
        QCOMPARE(c.peer.receive(kReadState.size()), kReadState);
        c.peer.send(kStateReply);
        QVERIFY(waitUntil([&] { return c.assembly.Timer2.Enabled(); }));
        c.platform.advance(100);
        QCOMPARE(c.status(), "Read ok!");

        c.peer.reset();
        QVERIFY(waitUntil([&] { return c.boxes() > 0; }));
        runFor(50);
        c.verifyStateAfterOneError();
        QCOMPARE(c.status(), "Read ok!");  // the error touches no protocol text
        c.verifyCommandTimesOut();

        // "close TCP" returns the window to idle without a word, and it connects again.
        c.form.BitBtn3->click();
        QCOMPARE(c.form.BitBtn3->text(), "connect TCP");
        QVERIFY(!c.state().TcpLinkUp);
        QVERIFY(c.connect());
        QCOMPARE(c.boxes(), size_t(1));
        QVERIFY(c.loop.maxGapMs() < kResponsiveMs);
    }

    void aResetInTheMiddleOfAReplyIsAnsweredWithCanNotConnectAlone()
    {
        TcpConsole c;
        QVERIFY(c.connect());
        c.form.Button7->click();
        QCOMPARE(c.peer.receive(kReadState.size()), kReadState);
        c.peer.send(kHalfStateReply);
        QVERIFY(waitUntil([&] { return c.assembly.Timer2.Enabled(); }));
        c.peer.reset();
        QVERIFY(waitUntil([&] { return c.boxes() > 0; }));
        runFor(50);
        c.verifyStateAfterOneError();

        // The half frame is judged as data that is no frame: nothing is shown
        // or logged, and the reply time-out is stopped.
        c.platform.advance(100);
        QCOMPARE(c.logLines(), 1);
        QCOMPARE(c.status(), "");
        c.platform.advance(1000);
        QCOMPARE(c.status(), "");
        QVERIFY(c.rxCountInRange());

        c.verifyCommandTimesOut();
        QVERIFY(c.loop.maxGapMs() < kResponsiveMs);
    }

    void aResetFirstMetBySendingIsAnsweredOnceAndTheCommandStillEchoed()
    {
        TcpConsole c;
        QVERIFY(c.connect());
        c.peer.reset();
        // The reset reaches the console's socket, but no event runs before
        // the command: the send is the first to meet it.
        QThread::msleep(20);
        c.form.Button7->click();
        QCOMPARE(c.boxes(), size_t(1));
        QCOMPARE(c.form.Edit4->text(), "68 01 A7 01 00 A7 16");
        QCOMPARE(c.logLines(), 1);
        runFor(50);
        c.verifyStateAfterOneError();
        c.platform.advance(500);
        QCOMPARE(c.status(), "time out!");
        c.verifyCommandTimesOut();
        QVERIFY(c.loop.maxGapMs() < kResponsiveMs);
    }

    void anOrderlyCloseAfterHalfAFrameTellsTheWindowNothing()
    {
        TcpConsole c;
        QVERIFY(c.connect());
        c.form.Button7->click();
        QCOMPARE(c.peer.receive(kReadState.size()), kReadState);
        c.peer.send(kHalfStateReply);
        c.peer.close();
        QVERIFY(waitUntil([&] { return !c.socket.Active(); }));
        runFor(50);

        QCOMPARE(c.boxes(), size_t(0));
        QVERIFY(c.state().TcpLinkUp);
        QCOMPARE(c.form.BitBtn3->text(), "close TCP");
        QVERIFY(!c.form.BitBtn2->isEnabled());  // no error: the serial button stays locked out
        QVERIFY(c.assembly.Timer2.Enabled());
        c.platform.advance(100);
        QCOMPARE(c.logLines(), 1);
        QCOMPARE(c.status(), "");

        c.verifyCommandTimesOut();
        c.form.BitBtn3->click();
        QCOMPARE(c.form.BitBtn3->text(), "connect TCP");
        QVERIFY(c.form.BitBtn2->isEnabled());
        QCOMPARE(c.boxes(), size_t(0));
        QVERIFY(c.loop.maxGapMs() < kResponsiveMs);
    }

    void aPeerThatAcceptsAndNeverAnswersTimesEveryCommandOut()
    {
        TcpConsole c;
        QVERIFY(c.connect());
        for (int i = 0; i < 20; ++i) {
            c.form.Button7->click();
            QCOMPARE(c.peer.receive(kReadState.size()), kReadState);
            QCOMPARE(c.status(), "");
            c.platform.advance(499);
            QCOMPARE(c.status(), "");
            c.platform.advance(1);
            QCOMPARE(c.status(), "time out!");
            runFor(5);
        }
        QCOMPARE(c.logLines(), 20);
        QCOMPARE(c.boxes(), size_t(0));
        QVERIFY(c.tcpConnected());
        QVERIFY(c.socket.Active());
        QVERIFY(c.loop.maxGapMs() < kResponsiveMs);
    }
};

QTEST_MAIN(TcpPeerFaultsTest)
#include "tst_tcp_peer_faults.moc"
