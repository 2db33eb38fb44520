// The five command buttons: the request each one sends, the pending command it
// leaves, and the window's handling of a handler that fails.
#include "window_fixture.h"

#include "ui/widgets/button.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"
#include "ui/widgets/radio_group.h"
#include "protocol/receive_assembly.h"

#include <QLineEdit>

#include <functional>

using namespace kestrova;
using kestrova::test::bytes;
using kestrova::test::WindowFixture;

using Setup = std::function<void(WindowFixture&)>;
// The rows keep their setup step in a QVariant, so addColumn and QFETCH need the type registered.
// The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Setup)

namespace {

// The test without a link loops over all eight, so a box that keeps its tick fails under its own
// object name.
QList<widgets::TCheckBox*> stateBoxes(ui::TForm1& form)
{
    return {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4,
            form.CheckBox5, form.CheckBox6, form.CheckBox7, form.CheckBox8};
}

}  // namespace

// Each test, and each data row, builds its own WindowFixture, so no pending command, log line or
// recorded message carries over from one to the next.
class OperatorCommandTests : public QObject {
    Q_OBJECT

private slots:
    void eachButtonSendsItsRequest_data();
    void eachButtonSendsItsRequest();
    void commandWithoutALinkStillBecomesPending();
    void previousCommandIsPendingWhileConnectFirstIsShown();
    void replyToAnEarlierCommandIsReadAsTheNewerOne();
    void exceptionFromAHandlerIsShownWithTheFullStopRule_data();
    void exceptionFromAHandlerIsShownWithTheFullStopRule();
};

void OperatorCommandTests::eachButtonSendsItsRequest_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("request");

    const Setup asShown = [](WindowFixture&) {};
    const auto tick = [](const QList<int>& outputs, int radioItem) {
        // Captured by value, because the step runs in the test function, long after this one and
        // its arguments are gone.
        return Setup([=](WindowFixture& f) {
            const QList<widgets::TCheckBox*> boxes{f.form->CheckBox33, f.form->CheckBox34, f.form->CheckBox35,
                                                   f.form->CheckBox36};
            // All four are cleared first because OUT0 is already on when the window opens. Without
            // this the row for OUT1 and OUT3 would send 0B instead of 0A.
            for (auto* box : boxes) box->setChecked(false);
            for (int n : outputs) boxes[n]->setChecked(true);
            f.form->RadioGroup1->setItemIndex(radioItem);
        });
    };
    const auto baud = [](int index) {
        return Setup([=](WindowFixture& f) { f.form->ComboBox1->setCurrentIndex(index); });
    };
    const auto typeNewId = [](const char* text) {
        return Setup([=](WindowFixture& f) { f.typeInto(f.form->sp, QString::fromLatin1(text)); });
    };

    // Device ID 1 and LEN 1 cancel in the checksum, which is then code ^ data.
    QTest::newRow("Start as first shown: OUT0 on") << asShown << "Button5" << bytes("68 01 A2 01 01 A3 16");
    // Each output is one bit of the data byte, 1 + 2 + 4 + 8 = 0F, and the second radio item
    // changes the code from A2 to A3. The checksum is A3 ^ 0F = AC.
    QTest::newRow("Start: all four off") << tick({0, 1, 2, 3}, 1) << "Button5" << bytes("68 01 A3 01 0F AC 16");
    QTest::newRow("Start: none on") << tick({}, 0) << "Button5" << bytes("68 01 A2 01 00 A2 16");
    QTest::newRow("Start: OUT1 and OUT3 on") << tick({1, 3}, 0) << "Button5" << bytes("68 01 A2 01 0A A8 16");
    QTest::newRow("Set Baudrate as first shown: 9600")
        << asShown << "Button3" << bytes("68 01 A1 01 01 A0 16");
    // The data byte is the position in the list, not the rate: 115200 is entry 5, and A1 ^ 05 =
    // A4.
    QTest::newRow("Set Baudrate: 115200") << baud(5) << "Button3" << bytes("68 01 A1 01 05 A4 16");
    QTest::newRow("Set Baudrate: 4800") << baud(0) << "Button3" << bytes("68 01 A1 01 00 A1 16");
    QTest::newRow("Set Baudrate: entry erased with Backspace")
        << Setup([](WindowFixture& f) {
               f.bringToFront(f.form->ComboBox1);
               f.form->ComboBox1->setFocus(Qt::TabFocusReason);
               // End drops any selection, so Backspace takes off one character and the text
               // matches no entry. The index is then -1, which goes out as the single byte FF: A1
               // ^ FF = 5E.
               QTest::keyClick(f.form->ComboBox1, Qt::Key_End);
               QTest::keyClick(f.form->ComboBox1, Qt::Key_Backspace);
           })
        << "Button3" << bytes("68 01 A1 01 FF 5E 16");
    QTest::newRow("Set ID as first shown: 1") << asShown << "Button1" << bytes("68 01 A0 01 01 A1 16");
    QTest::newRow("Set ID: 254") << typeNewId("254") << "Button1" << bytes("68 01 A0 01 FE 5E 16");
    QTest::newRow("Set ID: typed 300 is clamped by the click") << typeNewId("300") << "Button1"
                                                                << bytes("68 01 A0 01 FE 5E 16");
    // An empty box is no number, so losing the focus does not rewrite it. It reads as its minimum,
    // and that is what goes out.
    QTest::newRow("Set ID: emptied box sends 0") << typeNewId("") << "Button1" << bytes("68 01 A0 01 00 A0 16");
    QTest::newRow("Read Version") << asShown << "R" << bytes("68 01 A6 01 00 A6 16");
    QTest::newRow("Read State") << asShown << "Button7" << bytes("68 01 A7 01 00 A7 16");
    // With a device ID other than 1 the ID and LEN no longer cancel: FE ^ A7 ^ 01 ^ 00 = 58. The
    // typed 300 becomes 254 when the click takes the focus away.
    QTest::newRow("Read State to device 254 typed as 300")
        << Setup([](WindowFixture& f) { f.typeInto(f.form->SpinEdit4, QStringLiteral("300")); }) << "Button7"
        << bytes("68 FE A7 01 00 58 16");
}

void OperatorCommandTests::eachButtonSendsItsRequest()
{
    QFETCH(Setup, setup);
    QFETCH(QString, button);
    QFETCH(QByteArray, request);

    WindowFixture f(/*withLink=*/true);
    QVERIFY(f.show());
    // Runs after the window is shown, since some setups type into boxes and need the keyboard
    // focus.
    setup(f);
    // Found by object name so that a row can name its button as text. A misspelt name gives null,
    // and the check below stops the test before the click.
    auto* b = f.form->findChild<widgets::TButton*>(button);
    QVERIFY(b);
    f.click(b);

    QCOMPARE(f.frames(), QList<QByteArray>{request});
    // Byte 2 of the frame is the command code. The codes lie above 7F, so without the cast a
    // signed char would compare as a negative number.
    QCOMPARE(f.state().PendingCommand, static_cast<std::uint8_t>(request[2]));
    const QString hex = QString::fromLatin1(request.toHex(' ').toUpper());
    QCOMPARE(f.form->Edit4->text(), hex);
    QCOMPARE(f.form->ListBox1->count(), 1);
    QCOMPARE(f.form->ListBox1->lines().text(0), hex);
    QCOMPARE(f.form->ListBox1->itemIndex(), 0);
    // The timer runs while a reply is awaited. The tests below find it off when nothing was sent
    // and off again once a reply has been handled.
    QVERIFY(f.transactions().Timer1.Enabled());
    QVERIFY(f.platform.messages.empty());
}

// Shows the order inside the handler: the state boxes are cleared and the command is noted as
// pending even though the request never leaves. Only the log, the request box and the timer stay
// untouched.
void OperatorCommandTests::commandWithoutALinkStillBecomesPending()
{
    WindowFixture f;
    QVERIFY(f.show());
    // Ticked so that the clearing can be seen. Boxes that were empty from the start would pass the
    // loop below even if the click had left them alone.
    f.form->CheckBox2->setChecked(true);
    f.form->CheckBox6->setChecked(true);

    f.click(f.form->Button7);

    QCOMPARE(f.platform.messages.size(), 1u);
    QCOMPARE(f.platform.messages[0].text, std::string("Please connect first!"));
    QCOMPARE(f.platform.messages[0].icon, platform::MessageIcon::None);
    QCOMPARE(f.state().PendingCommand, protocol::cmdReadState);
    for (auto* box : stateBoxes(*f.form)) QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QVERIFY(f.form->Edit4->text().isEmpty());
    QCOMPARE(f.form->ListBox1->count(), 0);
    QVERIFY(!f.transactions().Timer1.Enabled());
}

void OperatorCommandTests::previousCommandIsPendingWhileConnectFirstIsShown()
{
    WindowFixture f;
    QVERIFY(f.show());
    // Stands in for an earlier answer, so that the click on R can be seen to clear it.
    f.form->Label7->setText(QStringLiteral("V2.21"));
    f.click(f.form->R);
    QCOMPARE(f.state().PendingCommand, protocol::cmdReadVersion);
    QVERIFY(f.form->Label7->text().isEmpty());

    // Starts at 0, which is no command's code, so the comparison below fails if the hook never
    // runs.
    std::uint8_t pendingWhileOpen = 0;
    // The hook runs while the box is open, inside the click. It therefore sees the value from
    // before Button5's handler stores its own command, which happens after the box has closed.
    f.platform.onMessageBox = [&](const testing::SimPlatform::Message&) {
        pendingWhileOpen = f.state().PendingCommand;
    };
    f.click(f.form->Button5);

    QCOMPARE(pendingWhileOpen, protocol::cmdReadVersion);
    QCOMPARE(f.state().PendingCommand, protocol::cmdRelaysOn);
    QCOMPARE(f.platform.messages.size(), 2u);
}

// The reply does not say which command it answers, so the window reads it by the pending command.
// Two requests go out before one reply comes in, and the later request decides its meaning.
void OperatorCommandTests::replyToAnEarlierCommandIsReadAsTheNewerOne()
{
    WindowFixture f(/*withLink=*/true);
    QVERIFY(f.show());
    f.click(f.form->R);
    f.click(f.form->Button7);
    QCOMPARE(f.state().PendingCommand, protocol::cmdReadState);

    // A status-0 reply with two data bytes: inputs 0E (IN0 active), relays 0F (all off).
    f.receive(bytes("68 01 00 02 0E 0F 02 16"));
    // Received bytes are gathered for this long before they are read as one reply, so nothing
    // shows until the simulated clock has moved on. The checksum of this one is 01 ^ 00 ^ 02 ^ 0E
    // ^ 0F = 02.
    f.platform.advance(protocol::kAssemblyWindowMs);

    QCOMPARE(f.form->Label1->text(), QStringLiteral("Read ok!"));
    QCOMPARE(f.form->Edit5->text(), QStringLiteral("68 01 00 02 0E 0F 02 16"));
    // A clear bit means active: 0E is 1110, so bit 0 ticks IN0 and bit 1 leaves IN1 empty. In 0F
    // all four relay bits are set, so CheckBox5 stays empty.
    QVERIFY(f.form->CheckBox1->isChecked());
    QVERIFY(!f.form->CheckBox2->isChecked());
    QVERIFY(!f.form->CheckBox5->isChecked());
    QVERIFY(f.form->Label7->text().isEmpty());
    QCOMPARE(f.form->ListBox1->count(), 3);
    QCOMPARE(f.form->ListBox1->itemIndex(), 2);
    QVERIFY(!f.transactions().Timer1.Enabled());
}

// The rows fit one comparison: a last character that sorts after the full stop (2E) gets one
// added, and others are left alone. A slash is 2F and a digit 30 or more, while a blank, "!", ")"
// and "-" all lie below 2E.
void OperatorCommandTests::exceptionFromAHandlerIsShownWithTheFullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ends in a letter") << "Write failed" << "Write failed.";
    QTest::newRow("ends in a digit") << "error 5" << "error 5.";
    QTest::newRow("ends in a slash (after the full stop)") << "no such device: /dev/" << "no such device: /dev/.";
    // In UTF-8 such a character ends in a byte of 80 or more. It has to be compared as unsigned,
    // or it would count as negative and get no full stop.
    QTest::newRow("ends in a two-byte character") << "写串口失败" << "写串口失败.";
    QTest::newRow("ends in an exclamation mark") << "Write failed!" << "Write failed!";
    QTest::newRow("ends in a full stop") << "Write failed." << "Write failed.";
    QTest::newRow("ends in a parenthesis") << "Write failed (5)" << "Write failed (5)";
    QTest::newRow("ends in a hyphen") << "Write failed -" << "Write failed -";
    QTest::newRow("ends in a blank") << "Write failed " << "Write failed ";
}

void OperatorCommandTests::exceptionFromAHandlerIsShownWithTheFullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);

    WindowFixture f(/*withLink=*/true);
    QVERIFY(f.show());
    // Ticked to show how far the handler got: the boxes are cleared before the send, and the
    // command is stored after it.
    f.form->CheckBox3->setChecked(true);
    f.socket->throwOnSend = message.toStdString();

    f.click(f.form->Button7);  // the send raises; the handler ends there

    QCOMPARE(f.platform.messages.size(), 1u);
    QCOMPARE(QString::fromStdString(f.platform.messages[0].text), shown);
    QCOMPARE(f.platform.messages[0].icon, platform::MessageIcon::Error);
    QCOMPARE(f.state().PendingCommand, 0);   // never reached
    QVERIFY(!f.form->CheckBox3->isChecked());    // what was done stays done

    // The program goes on: the next command works.
    f.socket->throwOnSend.reset();
    f.click(f.form->R);
    // Holds the second request alone, so the send that raised left no frame behind.
    QCOMPARE(f.frames(), QList<QByteArray>{bytes("68 01 A6 01 00 A6 16")});
    QCOMPARE(f.state().PendingCommand, protocol::cmdReadVersion);
}

QTEST_MAIN(OperatorCommandTests)
#include "tst_operator_commands.moc"
