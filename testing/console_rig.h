#pragma once
// The console's window as the program builds it (ui::Console) with its real
// links (an EventLoopClientSocket and the POSIX serial layer over a directory of
// pseudo-terminal links), on any platform: SimPlatform, whose virtual clock
// the test moves; RealTimePlatform, Qt's timers in real time with message
// boxes counted and closed at once; or the program's own QtPlatform. Built
// with `scripted`, the scripted serial driver and socket stand in for the
// real links.
#include "platform/qt/event_loop_client_socket.h"
#include "testing/event_loop_waits.h"
#include "testing/fake_client_socket.h"
#include "testing/fake_serial_device.h"
#include "testing/real_time_platform.h"
#include "testing/sim_platform.h"
#include "ui/console.h"
#include "ui/widgets/button.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"

#include <QLineEdit>
#include <QString>

#include <algorithm>
#include <memory>
#include <string>

namespace kestrova::testing {

inline constexpr int kCom5 = 4;  // "COM5"'s entry of the port list

// Asks for the scripted serial driver and socket in place of the real links.
struct Scripted {};
inline constexpr Scripted scripted{};

template <typename PlatformT>
struct Console {
    // deviceDirectory: where the serial layer looks up "COM<n>" devices; empty
    // for the machine's own.
    explicit Console(const std::string& deviceDirectory = "/nonexistent")
        : console(platform, ui::ConsoleParts{nullptr, deviceDirectory, nullptr})
    {
    }
    explicit Console(Scripted) : console(platform, scriptedParts()) {}
    // Closed first, as an operator would, so nothing outlives the window.
    ~Console()
    {
        comm.setPortOpen(false);
        socket.setActive(false);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    PlatformT platform;
    // With `scripted`: the driver and socket the console was given; else null.
    FakeSerialDeviceLayer* scriptedPorts = nullptr;
    FakeClientSocket* scriptedSocket = nullptr;
    ui::Console console;
    ui::TForm1& form = console.Form1;
    links::TComm& comm = console.Comm1;
    platform::TClientSocket& socket = console.ClientSocket1;
    protocol::ReceiveAssembly& assembly = console.Protocol.Assembly;
    const protocol::ProtocolState& state() const { return console.Protocol.State(); }

    QString status() const { return form.Label1->text(); }
    std::size_t boxes() const { return platform.messages.size(); }
    std::string lastBox() const { return platform.messages.empty() ? std::string() : platform.messages.back().text; }
    int logLines() const { return form.ListBox1->count(); }
    QString logLine(int row) const { return form.ListBox1->lines().text(row); }
    QString lastLogLine() const { return logLines() ? logLine(logLines() - 1) : QString(); }

    // "Connect TCP" to 127.0.0.1:port; the attempt goes on in the background.
    void connectTo(quint16 port)
    {
        form.Edit2->setText("127.0.0.1");
        form.Edit1->setText(QString::number(port));
        form.BitBtn3->click();
    }
    bool tcpConnected() const { return form.BitBtn3->text() == "close TCP"; }
    // connectTo, then waits for the button to say so; false when it does not in time.
    bool connectAndWait(quint16 port, int timeoutMs = 10000)
    {
        connectTo(port);
        return waitUntil([this] { return tcpConnected(); }, timeoutMs);
    }

    // Picks "COM5" and clicks "Open com".
    void openCom5()
    {
        form.ComboBox2->setCurrentIndex(kCom5);
        form.BitBtn2->click();
    }
    bool serialOpen() const { return comm.PortOpen(); }

    // The assembly buffer never claims more than it holds.
    bool rxCountInRange() const { return state().RxCount >= 0 && state().RxCount < protocol::kRxBufferSize; }

    // From now on checks RxCount after every chunk taken in on either link and
    // before every judgment; counts the chunks and the checks that failed.
    void watchRxCount()
    {
        auto serial = comm.OnReceiveData;
        comm.OnReceiveData = [this, serial](links::TComm& sender) {
            ++chunks;
            serial(sender);
            if (!rxCountInRange()) ++rxCountOutOfRange;
        };
        auto tcp = socket.OnRead;
        socket.OnRead = [this, tcp](platform::TClientSocket& s) {
            ++chunks;
            const int waiting = s.Socket().ReceiveLength();
            tcpBytesOffered += waiting;
            largestTcpRead = std::max(largestTcpRead, waiting);
            tcp(s);
            if (!rxCountInRange()) ++rxCountOutOfRange;
        };
        auto judge = assembly.Timer2.OnTimer;
        assembly.Timer2.OnTimer = [this, judge] {
            ++judgments;
            if (!rxCountInRange()) ++rxCountOutOfRange;
            judge();
        };
    }
    int chunks = 0;
    qint64 tcpBytesOffered = 0;  // waiting at the read events, taken or not
    int largestTcpRead = 0;
    int judgments = 0;
    int rxCountOutOfRange = 0;

private:
    ui::ConsoleParts scriptedParts()
    {
        auto ports = std::make_unique<FakeSerialDeviceLayer>();
        auto tcp = std::make_unique<FakeClientSocket>(platform);
        scriptedPorts = ports.get();
        scriptedSocket = tcp.get();
        return ui::ConsoleParts{std::move(ports), {}, std::move(tcp)};
    }
};

// The console as the program runs it, message boxes and all.
using QtConsole = Console<platform::QtPlatform>;
using SimConsole = Console<SimPlatform>;
using RealTimeConsole = Console<RealTimePlatform>;

}  // namespace kestrova::testing
