// The console view of the protocol, realised by the window's controls.
#include "ui/widgets/check_box.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"
#include "ui/widgets/spin_edit.h"
#include "ui/main_window.h"

#include <QDateTime>
#include <QLineEdit>

namespace kestrova::ui {

namespace {
// Takes the bytes as UTF-8, so text in another encoding would show wrong characters.
QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// These getters read the controls at each call, so the protocol gets what the window shows at that
// moment.
int TForm1::deviceId() { return SpinEdit4->value(); }
int TForm1::outTime() { return SpinEdit1->value(); }
int TForm1::newDeviceId() { return sp->value(); }
int TForm1::baudChoice() { return ComboBox1->itemIndex(); }

void TForm1::setDeviceId(int value) { SpinEdit4->setValue(value); }
// This sets ComboBox3, while baudChoice() reads ComboBox1; setting one does not change what the
// other returns.
void TForm1::setSerialBaudChoice(int index) { ComboBox3->setCurrentIndex(index); }

void TForm1::setStatus(const std::string& text) { Label1->setText(fromUtf8(text)); }
void TForm1::setSendData(const std::string& text) { Edit4->setText(fromUtf8(text)); }
void TForm1::setReceivedData(const std::string& text) { Edit5->setText(fromUtf8(text)); }
void TForm1::setVersionText(const std::string& text) { Label7->setText(fromUtf8(text)); }

// Maps 0 to 7 onto CheckBox1 to CheckBox8, so index 3 is CheckBox4; any other index gives null.
widgets::TCheckBox* TForm1::stateBox(int index) const
{
    widgets::TCheckBox* const boxes[] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4,
                                         CheckBox5, CheckBox6, CheckBox7, CheckBox8};
    return index >= 0 && index < 8 ? boxes[index] : nullptr;
}

void TForm1::setStateBox(int index, bool ticked)
{
    // An index without a box is silently ignored.
    if (widgets::TCheckBox* box = stateBox(index)) box->setChecked(ticked);
}

// The line keeps the wall-clock time it was added and its kind, for a saved log.
void TForm1::addLogLine(const std::string& text, protocol::LogKind kind)
{
    // The time is stored as milliseconds since the epoch in UTC, independent of the time zone. The
    // kind is narrowed to 8 bits, so LogKind values must stay within 0 to 255.
    ListBox1->addLine(fromUtf8(text), {QDateTime::currentMSecsSinceEpoch(), static_cast<quint8>(kind)});
}

}  // namespace kestrova::ui
