// The window with its real links: a TCP peer on 127.0.0.1 and a board on a
// pseudo-terminal behind "COM5". Timers and message boxes run on the virtual
// clock; socket and pty I/O are real and awaited with QTRY.
#include "ui/widgets/button.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"
#include "testing/sim_platform.h"
#include "ui/console.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace kestrova;

namespace {

const QByteArray kReadState = QByteArray::fromHex("68 01 A7 01 00 A7 16");
const QByteArray kStateReply = QByteArray::fromHex("68 01 00 02 F6 FA 0F 16");
const QByteArray kBaudReply = QByteArray::fromHex("68 01 00 00 01 16");

// A pseudo-terminal whose slave stands as <dir>/ttyUSB0, where "COM5" looks.
class BoardPty {
public:
    BoardPty()
    {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        ok_ = ::symlink(::ttyname(slave_), (dir_.path() + "/ttyUSB0").toLocal8Bit().constData()) == 0;
    }
    ~BoardPty()
    {
        ::close(master_);
        ::close(slave_);
    }
    bool ok() const { return ok_; }
    std::string directory() const { return dir_.path().toStdString(); }

    void write(const QByteArray& bytes) { QVERIFY(::write(master_, bytes.constData(), bytes.size()) == bytes.size()); }
    int queuedAtPort() const
    {
        int n = 0;
        ::ioctl(slave_, FIONREAD, &n);
        return n;
    }
    // Everything the console has written so far and the test not yet taken.
    QByteArray sentSoFar()
    {
        char chunk[256];
        for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;) sent_.append(chunk, int(n));
        return sent_;
    }
    void takeSent() { sent_.clear(); }
    speed_t speed() const
    {
        termios t{};
        ::tcgetattr(slave_, &t);
        return ::cfgetospeed(&t);
    }

private:
    QTemporaryDir dir_;
    QByteArray sent_;
    int master_ = -1;
    int slave_ = -1;
    bool ok_ = false;
};

// Notes the first paint of any of the window's controls after it was made.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget& window, QStringList& order) : window_(window), order_(order)
    {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::Paint && !seen_ && widget && widget->window() == &window_) {
            seen_ = true;
            order_ << "window painted";
        }
        return false;
    }

private:
    QWidget& window_;
    QStringList& order_;
    bool seen_ = false;
};

struct Console {
    explicit Console(const std::string& deviceDirectory)
        : console(sim, ui::ConsoleParts{nullptr, deviceDirectory, nullptr})
    {
    }

    testing::SimPlatform sim;
    ui::Console console;
    ui::TForm1& form = console.Form1;
    platform::TClientSocket& socket = console.ClientSocket1;

    QString status() const { return form.Label1->text(); }
    std::string lastBox() const { return sim.messages.empty() ? std::string() : sim.messages.back().text; }
    void connectTo(quint16 port)
    {
        form.Edit2->setText("127.0.0.1");
        form.Edit1->setText(QString::number(port));
        form.BitBtn3->click();
    }
};

}  // namespace

class WindowLinksTest : public QObject {
    Q_OBJECT
private slots:
    void aTcpPeerAnswersReadStateAndTheLinkClosesAndReconnects()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        Console c("/nonexistent");

        c.connectTo(peer.serverPort());
        QVERIFY(!c.form.BitBtn2->isEnabled());
        QCOMPARE(c.form.BitBtn3->text(), "Connect TCP");  // unchanged while connecting
        QTRY_COMPARE(c.form.BitBtn3->text(), "close TCP");
        QCOMPARE(c.form.BitBtn3->fontColor(), QColor(Qt::red));
        QVERIFY(c.console.Protocol.State().TcpLinkUp);
        QTRY_VERIFY(peer.hasPendingConnections());
        std::unique_ptr<QTcpSocket> board(peer.nextPendingConnection());

        c.form.Button7->click();
        QCOMPARE(c.form.Edit4->text(), "68 01 A7 01 00 A7 16");
        QByteArray received;
        QTRY_COMPARE(received += board->readAll(), kReadState);
        board->write(kStateReply);
        QTRY_VERIFY(c.console.Protocol.Assembly.Timer2.Enabled());
        c.sim.advance(100);

        QCOMPARE(c.status(), "Read ok!");
        QCOMPARE(c.form.Edit5->text(), "68 01 00 02 F6 FA 0F 16");
        QVERIFY(c.form.CheckBox1->isChecked() && c.form.CheckBox4->isChecked());
        QVERIFY(!c.form.CheckBox2->isChecked() && !c.form.CheckBox3->isChecked());
        QVERIFY(c.form.CheckBox5->isChecked() && c.form.CheckBox7->isChecked());
        c.sim.advance(2000);
        QCOMPARE(c.status(), "Read ok!");  // no "time out!" after a good reply

        c.form.BitBtn3->click();
        QCOMPARE(c.form.BitBtn3->text(), "connect TCP");
        QCOMPARE(c.form.BitBtn3->fontColor(), QColor(Qt::blue));
        QVERIFY(c.form.BitBtn2->isEnabled());
        QVERIFY(!c.console.Protocol.State().TcpLinkUp);
        QTRY_COMPARE(board->state(), QAbstractSocket::UnconnectedState);

        c.form.BitBtn3->click();  // "connect TCP" connects again
        QTRY_COMPARE(c.form.BitBtn3->text(), "close TCP");
        QVERIFY(c.sim.messages.empty());
    }

    void aRefusedPortIsAnsweredWithCanNotConnect()
    {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        Console c("/nonexistent");
        c.connectTo(closedPort);
        QTRY_COMPARE(c.sim.messages.size(), size_t(1));
        QCOMPARE(c.lastBox(), std::string("Can not connect this IP"));
        QCOMPARE(c.form.BitBtn3->text(), "Connect TCP");
        QCOMPARE(c.form.BitBtn3->fontColor(), QColor(Qt::blue));
        QVERIFY(c.form.BitBtn2->isEnabled());
        QVERIFY(!c.console.Protocol.State().TcpLinkUp);

        c.form.Button7->click();  // no link: the command is refused
        QCOMPARE(c.lastBox(), std::string("Please connect first!"));
    }

    // The socket is IPv4 only and refuses an IPv6 literal inside the connect
    // call itself; the outcome must still come after the click, as every other.
    void aConnectFailureFoundInsideTheClickIsReportedAfterIt()
    {
        Console c("/nonexistent");
        c.form.Edit2->setText("::1");
        c.form.Edit1->setText("20108");
        c.form.BitBtn3->click();

        // The click ran to its end first: "Open com" is disabled for the attempt.
        QVERIFY(c.sim.messages.empty());
        QVERIFY(!c.form.BitBtn2->isEnabled());

        // Then the failure arrives through the event loop and frees "Open com".
        QTRY_COMPARE(c.sim.messages.size(), size_t(1));
        QCOMPARE(c.lastBox(), std::string("Can not connect this IP"));
        QVERIFY(c.form.BitBtn2->isEnabled());
        QCOMPARE(c.form.BitBtn3->text(), "Connect TCP");
        QVERIFY(!c.console.Protocol.State().TcpLinkUp);
    }

    void aTcpClickWithABadPortOrNoHostStartsNoAttempt()
    {
        Console c("/nonexistent");
        c.form.Edit2->setText("127.0.0.1");
        c.form.Edit1->setText("20x08");
        c.form.BitBtn3->click();
        QCOMPARE(c.lastBox(), std::string("'20x08' is not a valid integer value."));
        QVERIFY(c.form.BitBtn2->isEnabled());
        QVERIFY(!c.socket.Active());

        c.sim.messages.clear();
        c.form.Edit2->setText("");
        c.form.Edit1->setText("1");
        c.form.BitBtn3->click();
        QVERIFY(c.sim.messages.empty());
        QVERIFY(c.form.BitBtn2->isEnabled());
        QCOMPARE(c.form.BitBtn3->text(), "Connect TCP");
    }

    void afterThePeerClosesACommandIsEchoedThenTimesOut()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        Console c("/nonexistent");
        c.connectTo(peer.serverPort());
        QTRY_COMPARE(c.form.BitBtn3->text(), "close TCP");
        QTRY_VERIFY(peer.hasPendingConnections());
        std::unique_ptr<QTcpSocket> board(peer.nextPendingConnection());
        board->disconnectFromHost();
        QTRY_VERIFY(!c.socket.Active());

        c.form.Button7->click();
        QCOMPARE(c.form.Edit4->text(), "68 01 A7 01 00 A7 16");
        QCOMPARE(c.form.ListBox1->count(), 1);
        c.sim.advance(500);
        QCOMPARE(c.status(), "time out!");

        c.form.BitBtn3->click();
        QCOMPARE(c.form.BitBtn3->text(), "connect TCP");
        QVERIFY(c.sim.messages.empty());
    }

    // The reply of a quick board is often there before the click handler that
    // sent the request returns; it is taken in then, not after the window has
    // repainted what the click changed.
    void aReplyThatArrivesWhileTheClickRunsIsTakenInBeforeTheRepaint()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        Console c("/nonexistent");
        c.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.form));
        c.connectTo(peer.serverPort());
        QTRY_COMPARE(c.form.BitBtn3->text(), "close TCP");
        QTRY_VERIFY(peer.hasPendingConnections());
        std::unique_ptr<QTcpSocket> board(peer.nextPendingConnection());
        QTest::qWait(50);  // the window's own repaints are done

        QStringList order;
        auto bound = c.socket.OnRead;
        c.socket.OnRead = [&, bound](platform::TClientSocket& socket) {
            order << "reply taken in";
            bound(socket);
        };
        PaintWatch paints(c.form, order);
        // Runs after the form's own handler, within the same click: the board
        // answers and its reply reaches the console's socket before the click returns.
        QObject::connect(c.form.Button7, &QAbstractButton::clicked, [&] {
            QVERIFY(board->waitForReadyRead(2000));
            QCOMPARE(board->readAll(), kReadState);
            board->write(kStateReply);
            QVERIFY(board->waitForBytesWritten(2000));
            QThread::msleep(20);  // loopback has long delivered it
        });

        c.form.Button7->click();
        QTRY_VERIFY(order.size() >= 2);
        QCOMPARE(order.front(), "reply taken in");
        QCOMPARE(order.at(1), "window painted");
        QTRY_VERIFY(c.console.Protocol.Assembly.Timer2.Enabled());
        c.sim.advance(100);
        QCOMPARE(c.status(), "Read ok!");
    }

    void aBoardOnAPseudoTerminalAnswersAndChangesTheSpeed()
    {
        BoardPty pty;
        QVERIFY(pty.ok());
        Console c(pty.directory());
        c.form.ComboBox2->setCurrentIndex(4);  // "COM5"

        c.form.BitBtn2->click();
        QCOMPARE(c.form.BitBtn2->text(), "CLOSE");
        QCOMPARE(c.form.BitBtn2->fontColor(), QColor(Qt::red));
        QVERIFY(!c.form.BitBtn3->isEnabled());
        QCOMPARE(c.sim.beeps, 1);
        QCOMPARE(pty.speed(), speed_t(B9600));

        c.form.Button7->click();
        QTRY_COMPARE(pty.sentSoFar(), kReadState);
        pty.takeSent();
        pty.write(kStateReply);
        QTRY_COMPARE(pty.queuedAtPort(), kStateReply.size());
        c.sim.advance(200);  // the poll takes it in, the assembly window closes
        QCOMPARE(c.status(), "Read ok!");
        QCOMPARE(c.form.Edit5->text(), "68 01 00 02 F6 FA 0F 16");

        c.form.ComboBox1->setCurrentIndex(5);  // "115200BPS"
        c.form.Button3->click();
        QTRY_COMPARE(pty.sentSoFar(), QByteArray::fromHex("68 01 A1 01 05 A4 16"));
        pty.write(kBaudReply);
        QTRY_COMPARE(pty.queuedAtPort(), kBaudReply.size());
        c.sim.advance(200);
        QCOMPARE(c.status(), "Set Baudrate Successful!");
        QCOMPARE(c.form.ComboBox3->currentIndex(), 5);
        QCOMPARE(pty.speed(), speed_t(B115200));

        c.form.BitBtn2->click();
        QCOMPARE(c.form.BitBtn2->text(), "OPEN");
        QCOMPARE(c.form.BitBtn2->fontColor(), QColor(Qt::blue));
        QVERIFY(c.form.BitBtn3->isEnabled());
    }

    void aPortThatDoesNotExistShowsTheComponentsErrorAndCanBeTriedAgain()
    {
        QTemporaryDir empty;
        Console c(empty.path().toStdString());
        c.form.BitBtn2->click();
        QCOMPARE(c.lastBox(), std::string("com open error！."));
        QCOMPARE(c.sim.messages.back().icon, platform::MessageIcon::Error);
        QCOMPARE(c.form.BitBtn2->text(), "Open com");
        QCOMPARE(c.form.BitBtn2->fontColor(), QColor(Qt::blue));
        QVERIFY(c.form.BitBtn3->isEnabled());
        c.form.BitBtn2->click();
        QCOMPARE(c.sim.messages.size(), size_t(2));
        QCOMPARE(c.sim.beeps, 2);
    }
};

QTEST_MAIN(WindowLinksTest)
#include "tst_window_links.moc"
