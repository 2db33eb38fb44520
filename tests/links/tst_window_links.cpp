// The window with its real links: a TCP peer on 127.0.0.1 and a board on a
// pseudo-terminal behind "COM5". Timers and message boxes run on the virtual
// clock; socket and pty I/O are real and awaited with QTRY.
#include "ui/widgets/button.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"
#include "testing/console_rig.h"
#include "testing/pty_pair.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <termios.h>

using namespace kestrova;

namespace {

const QByteArray kReadState = QByteArray::fromHex("68 01 A7 01 00 A7 16");
const QByteArray kStateReply = QByteArray::fromHex("68 01 00 02 F6 FA 0F 16");
const QByteArray kBaudReply = QByteArray::fromHex("68 01 00 00 01 16");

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

// The window with its real links on the virtual clock.
using Console = testing::SimConsole;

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
        c.platform.advance(100);

        QCOMPARE(c.status(), "Read ok!");
        QCOMPARE(c.form.Edit5->text(), "68 01 00 02 F6 FA 0F 16");
        QVERIFY(c.form.CheckBox1->isChecked() && c.form.CheckBox4->isChecked());
        QVERIFY(!c.form.CheckBox2->isChecked() && !c.form.CheckBox3->isChecked());
        QVERIFY(c.form.CheckBox5->isChecked() && c.form.CheckBox7->isChecked());
        c.platform.advance(2000);
        QCOMPARE(c.status(), "Read ok!");  // no "time out!" after a good reply

        c.form.BitBtn3->click();
        QCOMPARE(c.form.BitBtn3->text(), "connect TCP");
        QCOMPARE(c.form.BitBtn3->fontColor(), QColor(Qt::blue));
        QVERIFY(c.form.BitBtn2->isEnabled());
        QVERIFY(!c.console.Protocol.State().TcpLinkUp);
        QTRY_COMPARE(board->state(), QAbstractSocket::UnconnectedState);

        c.form.BitBtn3->click();  // "connect TCP" connects again
        QTRY_COMPARE(c.form.BitBtn3->text(), "close TCP");
        QVERIFY(c.platform.messages.empty());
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
        QTRY_COMPARE(c.platform.messages.size(), size_t(1));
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
        QVERIFY(c.platform.messages.empty());
        QVERIFY(!c.form.BitBtn2->isEnabled());

        // Then the failure arrives through the event loop and frees "Open com".
        QTRY_COMPARE(c.platform.messages.size(), size_t(1));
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

        c.platform.messages.clear();
        c.form.Edit2->setText("");
        c.form.Edit1->setText("1");
        c.form.BitBtn3->click();
        QVERIFY(c.platform.messages.empty());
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
        c.platform.advance(500);
        QCOMPARE(c.status(), "time out!");

        c.form.BitBtn3->click();
        QCOMPARE(c.form.BitBtn3->text(), "connect TCP");
        QVERIFY(c.platform.messages.empty());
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
        c.platform.advance(100);
        QCOMPARE(c.status(), "Read ok!");
    }

    void aBoardOnAPseudoTerminalAnswersAndChangesTheSpeed()
    {
        // The test holds the slave too, to read the port's speed and receive queue.
        testing::PtyPair pty(testing::PtyPair::Slave::HeldByTest);
        QVERIFY(pty.ok());
        Console c(pty.directory());
        c.form.ComboBox2->setCurrentIndex(4);  // "COM5"

        c.form.BitBtn2->click();
        QCOMPARE(c.form.BitBtn2->text(), "CLOSE");
        QCOMPARE(c.form.BitBtn2->fontColor(), QColor(Qt::red));
        QVERIFY(!c.form.BitBtn3->isEnabled());
        QCOMPARE(c.platform.beeps, 1);
        QCOMPARE(pty.speed(), speed_t(B9600));

        c.form.Button7->click();
        QTRY_COMPARE(pty.sentSoFar(), kReadState);
        pty.takeSent();
        QVERIFY(pty.send(kStateReply));
        QTRY_COMPARE(pty.queuedAtPort(), kStateReply.size());
        c.platform.advance(200);  // the poll takes it in, the assembly window closes
        QCOMPARE(c.status(), "Read ok!");
        QCOMPARE(c.form.Edit5->text(), "68 01 00 02 F6 FA 0F 16");

        c.form.ComboBox1->setCurrentIndex(5);  // "115200BPS"
        c.form.Button3->click();
        QTRY_COMPARE(pty.sentSoFar(), QByteArray::fromHex("68 01 A1 01 05 A4 16"));
        QVERIFY(pty.send(kBaudReply));
        QTRY_COMPARE(pty.queuedAtPort(), kBaudReply.size());
        c.platform.advance(200);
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
        QCOMPARE(c.platform.messages.back().icon, platform::MessageIcon::Error);
        QCOMPARE(c.form.BitBtn2->text(), "Open com");
        QCOMPARE(c.form.BitBtn2->fontColor(), QColor(Qt::blue));
        QVERIFY(c.form.BitBtn3->isEnabled());
        c.form.BitBtn2->click();
        QCOMPARE(c.platform.messages.size(), size_t(2));
        QCOMPARE(c.platform.beeps, 2);
    }
};

QTEST_MAIN(WindowLinksTest)
#include "tst_window_links.moc"
