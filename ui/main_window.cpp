#include "ui/main_window.h"

#include "ui/widgets/button.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/spin_edit.h"
#include "ui/window_fonts.h"

namespace kestrova::ui {

TForm1::TForm1(platform::Platform& platform, protocol::DeviceProtocol& protocol, links::LinkControl& links,
               QWidget* parent)
    : QWidget(parent), platform_(platform), Protocol(protocol), Links(links)
{

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("KESTROVA V2.21"));
    setFont(sansFont(16));
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);
    // No layout: the controls keep their places whatever the window's size.
    resize(632, 452);
    move(337, 293);

    createControls();
    bindEvents();
}

TForm1::~TForm1() = default;

void TForm1::bindClick(widgets::TButton* button, std::function<void()> handler)
{
    connect(button, &QAbstractButton::clicked, this, [this, h = std::move(handler)] { platform_.guarded(h); });
}

void TForm1::bindEvents()
{
    bindClick(BitBtn1, [this] { BitBtn1Click(); });
    bindClick(Button1, [this] { Button1Click(); });
    bindClick(Button3, [this] { Button3Click(); });
    bindClick(Button5, [this] { Button5Click(); });
    bindClick(R, [this] { RClick(); });
    bindClick(Button7, [this] { Button7Click(); });
    bindClick(BitBtn2, [this] { Links.BitBtn2Click(); });
    bindClick(BitBtn3, [this] { Links.BitBtn3Click(); });
}

void TForm1::FormCreate()
{
    Label1->setText(QString());
    SpinEdit4->setValue(1);
    Protocol.Transactions.Timer1.setInterval(SpinEdit1->value());
}

// Closing the window ends the program; a pending reply is abandoned.
void TForm1::BitBtn1Click() { close(); }

void TForm1::setPortListTooltips(const std::function<std::string(int comNumber)>& devicePathOf)
{
    for (int i = 0; i < ComboBox2->count(); ++i) {
        const std::string device = devicePathOf(i + 1);
        const QString tip = device.empty() ? QString()
                                           : QStringLiteral("COM%1 — %2").arg(i + 1).arg(QString::fromStdString(device));
        ComboBox2->setItemData(i, tip, Qt::ToolTipRole);
    }
}

}  // namespace kestrova::ui
