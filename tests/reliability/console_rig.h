#pragma once
// The console's window with its real links (a QtClientSocket and the POSIX
// serial layer over a directory of pseudo-terminal links) on either platform:
// SimPlatform, whose virtual clock the test moves, or RealTimePlatform, Qt's
// timers in real time with message boxes that are counted and closed at once.
#include "platform/qt/qt_client_socket.h"
#include "platform/qt/qt_platform.h"
#include "testing/sim_platform.h"
#include "ui/console.h"
#include "ui/widgets/button.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova::test {

class RealTimePlatform : public platform::QtPlatform {
public:
    struct Message {
        std::string text;
        platform::MessageIcon icon;
    };

    // The box closes as soon as it has let waiting events run once.
    void showMessage(const std::string& text, platform::MessageIcon icon) override
    {
        messages.push_back({text, icon});
        processMessages();
    }
    void beep() override { ++beeps; }

    std::vector<Message> messages;
    int beeps = 0;
};

// Runs the event loop until done() holds or timeoutMs pass; true when it holds.
// It wakes at least every millisecond, so a condition that no Qt event
// announces (bytes queued at a pseudo-terminal) is seen at once too.
template <typename Done>
bool waitUntil(Done done, int timeoutMs = 10000)
{
    if (done()) return true;
    QTimer wake;
    wake.start(1);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Turns the event loop for ms of real time.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Watches the event loop turn: the longest real-time gap between the ticks of
// a 5 ms timer while it runs.
class EventLoopWatch {
public:
    EventLoopWatch()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            maxGapMs_ = std::max(maxGapMs_, clock_.restart());
        });
        clock_.start();
        timer_.start(5);
    }
    qint64 maxGapMs() const { return std::max(maxGapMs_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 maxGapMs_ = 0;
};

template <typename PlatformT>
struct Console {
    // deviceDirectory: where the serial layer looks up "COM<n>" devices.
    explicit Console(const std::string& deviceDirectory = "/nonexistent")
        : console(platform, ui::ConsoleParts{nullptr, deviceDirectory, nullptr})
    {
    }

    PlatformT platform;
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
    QString logLine(int row) const { return form.ListBox1->item(row)->text(); }
    QString lastLogLine() const { return logLines() ? logLine(logLines() - 1) : QString(); }

    void connectTo(quint16 port)
    {
        form.Edit2->setText("127.0.0.1");
        form.Edit1->setText(QString::number(port));
        form.BitBtn3->click();
    }
    bool tcpConnected() const { return form.BitBtn3->text() == "close TCP"; }

    void openCom5()
    {
        form.ComboBox2->setCurrentIndex(4);  // "COM5"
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
};

using SimConsole = Console<testing::SimPlatform>;
using RealTimeConsole = Console<RealTimePlatform>;

}  // namespace kestrova::test
