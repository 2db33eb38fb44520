#pragma once
// A console without a window: the protocol routines wired to a view and a link
// that only record, on the virtual-clock platform.
#include "testing/recording_view.h"
#include "testing/sim_platform.h"
#include "protocol/command_transactions.h"
#include "protocol/receive_assembly.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kestrova::protocol::test {

using Bytes = std::vector<std::uint8_t>;

// Bytes typed as hex pairs ("68 01 A7 ...").
inline Bytes bytes(const QString& hexPairs)
{
    const QByteArray raw = QByteArray::fromHex(hexPairs.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

// Bytes as upper-case pairs with one space between, written by Qt rather than
// by the codec under test.
inline QString hex(const std::uint8_t* data, std::size_t count)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    return QString::fromLatin1(raw.toHex(' ').toUpper());
}
inline QString hex(const Bytes& b) { return hex(b.data(), b.size()); }

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QStringList qs(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const auto& line : lines) out << QString::fromStdString(line);
    return out;
}

using testing::RecordingActiveLink;
using testing::RecordingConsoleView;

// "10011010": IN0..IN3 then RLY0..RLY3, 1 for a tick.
inline QString tickedBoxes(const RecordingConsoleView& view)
{
    QString out;
    for (bool ticked : view.stateBoxes) out += ticked ? u'1' : u'0';
    return out;
}

// The serial component's fetch: the next read takes what is queued.
class FakeSerialPort : public SerialReceiveSource {
public:
    Bytes queued;
    Bytes received;  // the component's own array, lent out until the next read

    int ReadCommData(std::uint8_t*& data) override
    {
        received = std::move(queued);
        queued.clear();
        data = received.data();
        return static_cast<int>(received.size()) - 1;
    }
};

// The bytes waiting on the TCP connection.
class FakeTcpConnection : public TcpReceiveSource {
public:
    std::deque<std::uint8_t> waiting;

    int ReceiveLength() override { return static_cast<int>(waiting.size()); }
    int ReceiveBuf(std::uint8_t* buffer, int count) override
    {
        const int n = std::min(count, static_cast<int>(waiting.size()));
        for (int i = 0; i < n; ++i) {
            buffer[i] = waiting.front();
            waiting.pop_front();
        }
        return n;
    }
};

struct Console {
    testing::SimPlatform platform;
    RecordingConsoleView view;
    RecordingActiveLink link;
    ProtocolState state;
    CommandTransactions tx{platform, view, link, state};
    ReceiveAssembly rx{platform, state, tx};
    FakeSerialPort serial;
    FakeTcpConnection tcp;

    // Moves the virtual clock to absolute time t (ms).
    void at(std::int64_t t) { platform.advance(t - platform.now()); }

    // Leaves the bytes in RxBuffer as the assembly would have gathered them.
    void hold(const Bytes& b)
    {
        std::copy(b.begin(), b.end(), state.RxBuffer.begin());
        state.RxCount = static_cast<int>(b.size());
    }

    // A poll tick of the serial component that finds these bytes queued.
    void serialChunk(const Bytes& b)
    {
        serial.queued = b;
        rx.Comm1ReceiveData(serial);
    }

    // These bytes arrive on the TCP connection and the socket reports them.
    void tcpChunk(const Bytes& b)
    {
        tcp.waiting.insert(tcp.waiting.end(), b.begin(), b.end());
        rx.ClientSocket1Read(tcp);
    }

    // The operator command: send, then record the code.
    void command(std::uint8_t code, std::uint8_t data = 0)
    {
        tx.send_command(code, data);
        state.PendingCommand = code;
    }

    // The assembly timer's tick on that buffer: judge it, then empty it.
    void judge(const Bytes& b)
    {
        hold(b);
        rx.Timer2Timer();
    }
};

}  // namespace kestrova::protocol::test
