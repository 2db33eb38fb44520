// board-sim's loop, TCP side and simulator in-process, held up where a loaded
// machine would hold board-sim up: a request that reached board-sim in two
// reads is answered when its second half was already waiting by the time
// board-sim looked again, however late that was; a request whose line really
// went quiet for the frame gap is still cut off.
#include "tools/board-sim/event_loop.h"
#include "tools/board-sim/sim_log.h"
#include "tools/board-sim/simulator.h"
#include "tools/board-sim/tcp_server.h"

#include <QTest>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kestrova::boardsim;

namespace {

constexpr int kGapMs = 50;  // board-sim's default
constexpr std::int64_t kGiveUpMs = 2000;

enum class HoldUp {
    WhileReading,  // between two reads of one burst from the connection
    BetweenReads,  // in another descriptor's callback, after the first read
    Never,         // the line itself goes quiet for twice the gap
};

QByteArray bytesOf(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// A plain blocking loopback client: what the console would be.
class Client {
public:
    explicit Client(const std::string& boundAddress)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(boundAddress.substr(boundAddress.rfind(':') + 1))));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return fd_; }
    bool connected() const { return connected_; }
    void send(const QByteArray& bytes) const { QCOMPARE(::send(fd_, bytes.data(), bytes.size(), 0), bytes.size()); }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Passes every link event on to the simulator. When the first chunk of the
// request is in, it has the client send the rest and holds the loop up past
// the frame gap where the row says.
class HoldingUpHandler : public LinkHandler {
public:
    HoldingUpHandler(EventLoop& loop, Simulator& simulator, HoldUp holdUp)
        : loop_(loop), simulator_(simulator), holdUp_(holdUp)
    {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) < 0) wake_[0] = wake_[1] = -1;
        loop_.watch(wake_[0], POLLIN, [this](short) {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_[0], &byte, 1);
            sendRestAndHoldUp();
        });
    }
    ~HoldingUpHandler() override
    {
        loop_.unwatch(wake_[0]);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    HoldingUpHandler(const HoldingUpHandler&) = delete;
    HoldingUpHandler& operator=(const HoldingUpHandler&) = delete;

    std::function<void()> sendRest;

    void linkOpened(Link& link, const std::string& peer) override { simulator_.linkOpened(link, peer); }
    void linkClosed(Link& link, const std::string& why) override { simulator_.linkClosed(link, why); }

    // Whether the rest went out before the gap of the first chunk ran out,
    // as the rows that hold board-sim up mean it to.
    bool restWentOutWithinTheGap() const { return restWentOutWithinTheGap_; }

    void linkReceived(Link& link, std::span<const std::uint8_t> bytes) override
    {
        const bool first = firstReadDoneAt_ < 0;
        if (first) firstReadBeganAt_ = EventLoop::now();
        simulator_.linkReceived(link, bytes);
        if (!first) return;
        // The simulator's deadline counts from its own reading of the clock,
        // which lies between these two.
        firstReadDoneAt_ = EventLoop::now();
        switch (holdUp_) {
        case HoldUp::WhileReading:
            sendRestAndHoldUp();
            break;
        case HoldUp::BetweenReads: {
            const char byte = 1;
            [[maybe_unused]] const ssize_t put = ::write(wake_[1], &byte, 1);
            break;
        }
        case HoldUp::Never:
            loop_.at(firstReadDoneAt_ + 2 * kGapMs, [this] { sendRest(); });
            break;
        }
    }

private:
    // The rest goes out at once; board-sim gets back to its loop only once
    // the gap has run out.
    void sendRestAndHoldUp()
    {
        restWentOutWithinTheGap_ = EventLoop::now() < firstReadBeganAt_ + kGapMs;
        sendRest();
        while (EventLoop::now() <= firstReadDoneAt_ + kGapMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    EventLoop& loop_;
    Simulator& simulator_;
    HoldUp holdUp_;
    std::int64_t firstReadBeganAt_ = -1;
    std::int64_t firstReadDoneAt_ = -1;
    bool restWentOutWithinTheGap_ = false;
    int wake_[2] = {-1, -1};
};

}  // namespace

Q_DECLARE_METATYPE(HoldUp)

class FrameGapTest : public QObject {
    Q_OBJECT
private slots:
    void cutsOffAPartialFrameOnlyWhenALookFoundTheLineQuiet_data();
    void cutsOffAPartialFrameOnlyWhenALookFoundTheLineQuiet();
};

void FrameGapTest::cutsOffAPartialFrameOnlyWhenALookFoundTheLineQuiet_data()
{
    QTest::addColumn<HoldUp>("holdUp");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QByteArray>("reply");

    // Read State to ID 1, cut in two; a fresh board answers it.
    QTest::newRow("board-sim held up between two reads of one request")
        << HoldUp::BetweenReads << bytesOf("68 01 A7") << bytesOf("01 00 A7 16") << bytesOf("68 01 00 02 FF FF 03 16");
    QTest::newRow("board-sim held up while reading one request")
        << HoldUp::WhileReading << bytesOf("68 01 A7") << bytesOf("01 00 A7 16") << bytesOf("68 01 00 02 FF FF 03 16");
    // The half frame is dropped, its rest is noise, and only the relays-off
    // request after it is answered.
    QTest::newRow("line quiet for longer than the gap")
        << HoldUp::Never << bytesOf("68 01 A7") << bytesOf("01 00 A7 16 68 01 A3 01 00 A3 16")
        << bytesOf("68 01 00 00 01 16");
}

void FrameGapTest::cutsOffAPartialFrameOnlyWhenALookFoundTheLineQuiet()
{
    QFETCH(HoldUp, holdUp);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, rest);
    QFETCH(QByteArray, reply);

    EventLoop loop;
    SimLog log;
    SimOptions options;
    options.frameGapMs = kGapMs;
    Simulator simulator(loop, log, options);

    HoldingUpHandler handler(loop, simulator, holdUp);
    TcpServer server(loop, handler);
    QCOMPARE(server.listen("127.0.0.1", 0), std::string());
    Client client(server.boundAddress());
    QVERIFY(client.connected());
    handler.sendRest = [&] { client.send(rest); };

    QByteArray received;
    loop.watch(client.fd(), POLLIN, [&](short) {
        char buffer[64];
        const ssize_t got = ::recv(client.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) received.append(buffer, got);
        if (got <= 0 || received.size() >= reply.size()) loop.quit();
    });
    loop.at(EventLoop::now() + kGiveUpMs, [&loop] { loop.quit(); });

    client.send(first);
    loop.run();
    loop.unwatch(client.fd());

    if (holdUp != HoldUp::Never && !handler.restWentOutWithinTheGap())
        QSKIP("the machine held the test up for a whole frame gap before the rest went out");
    QCOMPARE(received.toHex(' ').toUpper(), reply.toHex(' ').toUpper());
}

QTEST_GUILESS_MAIN(FrameGapTest)
#include "tst_frame_gap.moc"
