// The five buttons that give the board a command. Each reads the operator's
// choice, clears what the reply will fill again, hands one code and one data
// byte to send_command and, once that has returned, makes the code the pending
// one: also when no link was up.
#include "ui/widgets/check_box.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/radio_group.h"
#include "ui/widgets/spin_edit.h"
#include "ui/main_window.h"

namespace kestrova::ui {

using protocol::CommandCode;

namespace {
std::uint8_t lowByte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }
}  // namespace

// "Begin Set" in "Set ID": the new ID, its low 8 bits.
void TForm1::Button1Click()
{
    const int newId = sp->value();
    Protocol.Transactions.send_command(protocol::cmdSetId, lowByte(newId));
    Protocol.recordPendingCommand(protocol::cmdSetId);
}

// "Begin Set" in "Set Baudrate": the selected position, -1 (sent as FF) for none.
void TForm1::Button3Click()
{
    const int position = ComboBox1->itemIndex();
    Protocol.Transactions.send_command(protocol::cmdSetBaudrate, lowByte(position));
    Protocol.recordPendingCommand(protocol::cmdSetBaudrate);
}

// "Start": one bit per ticked output box; the radio choice picks on or off.
void TForm1::Button5Click()
{
    std::uint8_t mask = 0;
    const widgets::TCheckBox* outputs[] = {CheckBox33, CheckBox34, CheckBox35, CheckBox36};
    for (int bit = 0; bit < 4; ++bit)
        if (outputs[bit]->isChecked()) mask |= static_cast<std::uint8_t>(1u << bit);
    const std::uint8_t code = RadioGroup1->itemIndex() == 0 ? protocol::cmdRelaysOn : protocol::cmdRelaysOff;
    Protocol.Transactions.send_command(code, mask);
    Protocol.recordPendingCommand(code);
}

// "Read Version".
void TForm1::RClick()
{
    Label7->setText(QString());
    Protocol.Transactions.send_command(protocol::cmdReadVersion, 0);
    Protocol.recordPendingCommand(protocol::cmdReadVersion);
}

// "Read State": the reply ticks only what is active, so every box starts unticked.
void TForm1::Button7Click()
{
    for (int index = 0; index < 8; ++index) setStateBox(index, false);
    Protocol.Transactions.send_command(protocol::cmdReadState, 0);
    Protocol.recordPendingCommand(protocol::cmdReadState);
}

}  // namespace kestrova::ui
