// The link view of the link control, realised by the link area's controls.
#include "ui/main_window.h"
#include "ui/widgets/button.h"
#include "ui/widgets/combo_box.h"

#include <QLineEdit>

namespace kestrova::ui {

namespace {
// Two colours only: whatever is not clRed comes out blue.
QColor qColor(links::TLinkColor color) { return color == links::clRed ? QColor(Qt::red) : QColor(Qt::blue); }
}  // namespace

// A position counted from 0, not the COM number: COM5 is 4. With nothing selected it is -1, which
// is passed on as it is.
int TForm1::serialPortChoice() { return ComboBox2->currentIndex(); }
int TForm1::serialBaudChoice() { return ComboBox3->currentIndex(); }
// Host and port go out as typed, in UTF-8, neither trimmed nor checked; the port stays text.
std::string TForm1::targetHost() { return Edit2->text().toStdString(); }
std::string TForm1::targetPort() { return Edit1->text().toStdString(); }

void TForm1::setSerialButtonColor(links::TLinkColor color) { BitBtn2->setFontColor(qColor(color)); }
void TForm1::setSerialButtonCaption(const std::string& caption) { BitBtn2->setText(QString::fromStdString(caption)); }
void TForm1::setSerialButtonEnabled(bool enabled) { BitBtn2->setEnabled(enabled); }

// Reads the caption from the button itself, so no second copy of it has to be kept in step.
std::string TForm1::tcpButtonCaption() { return BitBtn3->text().toStdString(); }
void TForm1::setTcpButtonColor(links::TLinkColor color) { BitBtn3->setFontColor(qColor(color)); }
void TForm1::setTcpButtonCaption(const std::string& caption) { BitBtn3->setText(QString::fromStdString(caption)); }
void TForm1::setTcpButtonEnabled(bool enabled) { BitBtn3->setEnabled(enabled); }

}  // namespace kestrova::ui
