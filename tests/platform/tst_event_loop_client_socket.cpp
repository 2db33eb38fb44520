// The console's TCP client on the system's sockets, against a peer on
// 127.0.0.1: a host name looked up off the UI thread, a lookup given up by a
// newer attempt or by the socket's end (its late result never reported), the
// numbers the operator sees for each way a connection fails or ends, and every
// outcome of a connect coming from the event loop. Socket I/O is real; the
// peers are on ephemeral loopback ports.
#include "platform/qt/event_loop_client_socket.h"
#include "platform/socket/host_lookup.h"
#include "testing/event_loop_waits.h"
#include "testing/sim_platform.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>

using namespace kestrova;
using kestrova::testing::runFor;
using kestrova::testing::waitUntil;

namespace {

constexpr int kLateMs = 50;  // any late notification would come within this

// What a socket told its handlers, in order.
struct Notes {
    int connects = 0;
    int reads = 0;
    std::vector<std::pair<platform::TErrorEvent, int>> errors;

    // Notes everything; takeErrors: the handler answers every error (code 0).
    void watch(platform::TClientSocket& socket, bool takeErrors = true)
    {
        socket.OnConnect = [this](platform::TClientSocket&) { ++connects; };
        socket.OnRead = [this](platform::TClientSocket&) { ++reads; };
        socket.OnError = [this, takeErrors](platform::TClientSocket&, platform::TErrorEvent event, int& code) {
            errors.emplace_back(event, code);
            if (takeErrors) code = 0;
        };
    }
    bool quiet() const { return connects == 0 && reads == 0 && errors.empty(); }
};

// A socket on the simulated platform, its handlers noted, aimed at host:port.
struct WatchedSocket {
    testing::SimPlatform sim;
    platform::EventLoopClientSocket socket;
    Notes notes;

    WatchedSocket(const std::string& host, int port, bool takeErrors = true,
                  platform::BackgroundHostLookup::Resolver resolver = {})
        : socket(sim, std::move(resolver))
    {
        notes.watch(socket, takeErrors);
        socket.setHost(host);
        socket.setPort(port);
    }
};

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A resolver that holds its answer until the test lets it go.
struct HeldResolver {
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    std::shared_ptr<std::atomic<int>> answered = std::make_shared<std::atomic<int>>(0);

    platform::BackgroundHostLookup::Resolver resolver()
    {
        return [released = released, answered = answered](const std::string&, int&) {
            released.wait();
            std::uint32_t loopback = 0;
            platform::sockets::parseIPv4("127.0.0.1", loopback);
            ++*answered;
            return std::vector<std::uint32_t>{loopback};
        };
    }
};

}  // namespace

class EventLoopClientSocketTest : public QObject {
    Q_OBJECT
private slots:
    void aHostIsConnectedFromTheEventLoopNeverInsideSetActive_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("dotted address") << "127.0.0.1";
        QTest::newRow("name looked up") << "localhost";
    }
    void aHostIsConnectedFromTheEventLoopNeverInsideSetActive()
    {
        QFETCH(QString, host);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        WatchedSocket watched(host.toStdString(), peer.serverPort());
        auto& socket = watched.socket;
        auto& notes = watched.notes;

        socket.setActive(true);
        QVERIFY(notes.quiet());
        QVERIFY(!socket.Active());
        QVERIFY(waitUntil([&] { return notes.connects == 1; }));
        QVERIFY(socket.Active());
        QVERIFY(waitUntil([&] { return peer.hasPendingConnections(); }));

        // The connection carries bytes both ways.
        std::unique_ptr<QTcpSocket> board(peer.nextPendingConnection());
        const std::uint8_t frame[] = {0x68, 0x01, 0xA7, 0x01, 0x00, 0xA7, 0x16};
        QCOMPARE(socket.Socket().SendBuf(frame, int(sizeof frame)), int(sizeof frame));
        QByteArray got;
        QVERIFY(waitUntil([&] { return (got += board->readAll()).size() >= int(sizeof frame); }));
        QCOMPARE(got, QByteArray(reinterpret_cast<const char*>(frame), sizeof frame));
        board->write("\x68\x16", 2);
        QVERIFY(waitUntil([&] { return socket.Socket().ReceiveLength() == 2; }));
        std::uint8_t reply[4] = {};
        QCOMPARE(socket.Socket().ReceiveBuf(reply, 4), 2);
        QCOMPARE(reply[0], std::uint8_t(0x68));
        QCOMPARE(reply[1], std::uint8_t(0x16));
        QVERIFY(notes.errors.empty());
    }

    // What the operator reads when the error is left to the socket: the same
    // numbers as ever.
    void aFailedAttemptIsReportedFromTheEventLoopWithItsNumber_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");  // 0: a loopback port nobody listens on
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("code");
        QTest::newRow("refused") << "127.0.0.1" << 0 << int(platform::eeConnect) << -1;
        QTest::newRow("port 0") << "127.0.0.1" << -1 << int(platform::eeConnect) << -1;
        QTest::newRow("port 65536") << "127.0.0.1" << 65536 << int(platform::eeConnect) << -1;
        QTest::newRow("IPv6 address") << "::1" << 20108 << int(platform::eeLookup) << 2;
        QTest::newRow("no such name") << "held.invalid" << 20108 << int(platform::eeLookup) << 2;
    }
    void aFailedAttemptIsReportedFromTheEventLoopWithItsNumber()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, event);
        QFETCH(int, code);
        if (port == 0) port = closedPort();
        if (port == -1) port = 0;
        // No name is ever asked of the network: the one name here finds nothing.
        WatchedSocket watched(host.toStdString(), port, false, [](const std::string& name, int& error) {
            return name == "held.invalid" ? (error = 1, std::vector<std::uint32_t>{})
                                          : platform::sockets::lookupIPv4(name, error);
        });
        auto& sim = watched.sim;
        auto& socket = watched.socket;
        auto& notes = watched.notes;

        socket.setActive(true);
        QVERIFY(notes.quiet());
        QVERIFY(waitUntil([&] { return !notes.errors.empty(); }));
        runFor(kLateMs);
        QCOMPARE(int(notes.errors.size()), 1);
        QCOMPARE(int(notes.errors.front().first), event);
        QCOMPARE(notes.errors.front().second, code);
        QCOMPARE(notes.connects, 0);
        QVERIFY(!socket.Active());
        QCOMPARE(int(sim.messages.size()), 1);
        QCOMPARE(sim.messages.front().text, "Socket error " + std::to_string(code) + " on " + host.toStdString() +
                                                ":" + std::to_string(port) + ".");
    }

    void aResetIsErrorOneAndAnOrderlyCloseNoError_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("reset") << true;
        QTest::newRow("orderly close") << false;
    }
    void aResetIsErrorOneAndAnOrderlyCloseNoError()
    {
        QFETCH(bool, reset);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        WatchedSocket watched("127.0.0.1", peer.serverPort(), false);
        auto& sim = watched.sim;
        auto& socket = watched.socket;
        auto& notes = watched.notes;
        bool activeDuringError = false;
        auto noteError = socket.OnError;
        socket.OnError = [&](platform::TClientSocket& s, platform::TErrorEvent e, int& code) {
            activeDuringError = s.Active();
            noteError(s, e, code);
        };
        socket.setActive(true);
        QVERIFY(waitUntil([&] { return socket.Active() && peer.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> board(peer.nextPendingConnection());

        if (reset) {
            const linger now{1, 0};
            ::setsockopt(int(board->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            board->abort();
        } else {
            board->disconnectFromHost();
        }
        QVERIFY(waitUntil([&] { return !socket.Active(); }));
        runFor(kLateMs);
        if (reset) {
            QCOMPARE(int(notes.errors.size()), 1);
            QCOMPARE(notes.errors.front().first, platform::eeDisconnect);
            QCOMPARE(notes.errors.front().second, 1);
            QVERIFY(activeDuringError);  // the connection counts as up until the error has been raised
            QCOMPARE(sim.messages.back().text, "Socket error 1 on 127.0.0.1:" + std::to_string(peer.serverPort()) + ".");
        } else {
            QVERIFY(notes.errors.empty());
            QVERIFY(sim.messages.empty());
        }
        QCOMPARE(socket.Socket().ReceiveLength(), 0);
        QCOMPARE(socket.Socket().SendBuf(reinterpret_cast<const std::uint8_t*>("x"), 1), 0);
    }

    // The name's lookup is still under way when the operator connects
    // elsewhere: only the newer attempt is ever reported, and the old one's
    // address is never connected to.
    void aLookupGivenUpForANewerAttemptIsNeverReported()
    {
        QTcpServer first;
        QTcpServer second;
        QVERIFY(first.listen(QHostAddress::LocalHost, 0));
        QVERIFY(second.listen(QHostAddress::LocalHost, 0));
        HeldResolver held;
        WatchedSocket watched("board.held", first.serverPort(), true, held.resolver());
        auto& socket = watched.socket;
        auto& notes = watched.notes;
        socket.setActive(true);

        socket.setHost("127.0.0.1");
        socket.setPort(second.serverPort());
        socket.setActive(true);
        QVERIFY(waitUntil([&] { return notes.connects == 1; }));
        QVERIFY(waitUntil([&] { return second.hasPendingConnections(); }));

        held.release.set_value();
        QVERIFY(waitUntil([&] { return *held.answered == 1; }));
        runFor(kLateMs);
        QCOMPARE(notes.connects, 1);
        QVERIFY(notes.errors.empty());
        QVERIFY(!first.hasPendingConnections());
        QVERIFY(socket.Active());
    }

    // The window goes away while a lookup is under way: the lookup ends on
    // its own thread later and reaches nothing that is gone.
    void aLookupOutlivingItsSocketReachesNothing()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        HeldResolver held;
        testing::SimPlatform sim;
        Notes notes;
        {
            platform::EventLoopClientSocket socket(sim, held.resolver());
            notes.watch(socket);
            socket.setHost("board.held");
            socket.setPort(peer.serverPort());
            socket.setActive(true);
        }
        held.release.set_value();
        QVERIFY(waitUntil([&] { return *held.answered == 1; }));
        runFor(kLateMs);
        QVERIFY(notes.quiet());
        QVERIFY(!peer.hasPendingConnections());
        QVERIFY(sim.messages.empty());
    }

    // A newer attempt also drops an outcome already queued for the older one.
    void aQueuedOutcomeOfAnAbandonedAttemptIsDropped()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        WatchedSocket watched("127.0.0.1", 0);  // its refusal is queued at once
        auto& socket = watched.socket;
        auto& notes = watched.notes;
        socket.setActive(true);
        socket.setPort(peer.serverPort());
        socket.setActive(true);
        QVERIFY(waitUntil([&] { return notes.connects == 1; }));
        runFor(kLateMs);
        QVERIFY(notes.errors.empty());
    }

    // The socket goes away connected, with bytes and the peer's close waiting:
    // it tells nobody.
    void destroyingTheSocketSendsNoNotification()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        testing::SimPlatform sim;
        Notes notes;
        std::unique_ptr<QTcpSocket> board;
        {
            platform::EventLoopClientSocket socket(sim);
            notes.watch(socket);
            socket.setHost("127.0.0.1");
            socket.setPort(peer.serverPort());
            socket.setActive(true);
            QVERIFY(waitUntil([&] { return socket.Active() && peer.hasPendingConnections(); }));
            board.reset(peer.nextPendingConnection());
            const std::uint8_t byte = 1;
            socket.Socket().SendBuf(&byte, 1);  // queues the reply check
            board->write("\x16", 1);
            board->flush();
            board->disconnectFromHost();
            notes = Notes{};
            notes.watch(socket);
        }
        runFor(kLateMs);
        QVERIFY(notes.quiet());
        QVERIFY(sim.messages.empty());
    }
};

QTEST_MAIN(EventLoopClientSocketTest)
#include "tst_event_loop_client_socket.moc"
