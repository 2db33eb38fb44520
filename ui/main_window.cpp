/*
 * Builds the operator's window, wires its buttons and describes the link in use. The constructor
 * makes the controls, connects their clicks and then attaches the log menu; each click bound here
 * runs under platform_.guarded and ends in a window handler or the link control.
 * setPortListTooltips keeps a device path with every port entry, and linkDescription reads it back
 * for the heading of a saved log.
 */
#include "ui/main_window.h"

#include "ui/log_menu.h"
#include "ui/port_tooltip.h"
#include "ui/widgets/button.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"
#include "ui/widgets/spin_edit.h"
#include "ui/window_fonts.h"
#include "ui/window_placement.h"

#include <QLineEdit>
#include <QScreen>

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
    // size() is already 632 by 452 here, so the resize has to come first.
    move(placeWithin(QRect(QPoint(337, 293), size()), screen()->availableGeometry()));

    // The controls must exist before bindEvents and the log menu use their pointers, which are
    // null until then.
    createControls();
    bindEvents();

    // A saved log's first line: the program with its version, and the link.
    ListBox1Menu = new LogMenu(*ListBox1, platform_, [this] {
        const QString link = linkDescription();
        return QStringLiteral("# %1 log, %2")
            .arg(windowTitle(), link.isEmpty() ? QStringLiteral("no link") : QStringLiteral("link ") + link);
    });
}

// The log menu needs no delete: LogMenu makes itself a child of ListBox1 and goes with it.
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
    // The two link buttons bypass the window's own handlers; the link control reads the choices
    // and sets the buttons through the link view.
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
    // Tested before the assignment: a later call replaces the function but must not connect again,
    // or each opening would refresh twice. The function given must not be empty, as the refresh
    // calls it unchecked.
    const bool first = !devicePathOf_;
    devicePathOf_ = devicePathOf;
    if (first) connect(ComboBox2, &widgets::TComboBox::popupAboutToShow, this, &TForm1::refreshPortListTooltips);
    refreshPortListTooltips();
}

void TForm1::refreshPortListTooltips()
{
    for (int i = 0; i < ComboBox2->count(); ++i) {
        // Entries count from 0 and COM numbers from 1, so entry 4 asks for COM5.
        const std::string device = devicePathOf_(i + 1);
        ComboBox2->setItemData(i, portTooltip(i + 1, device, platform::portAccessNow(device)), Qt::ToolTipRole);
        ComboBox2->setItemData(i, QString::fromStdString(device), Qt::UserRole);
    }
}

// The link that is up, as the link control and the protocol hold it: the
// serial port when it is open, else the TCP link while it counts as up.
QString TForm1::linkDescription() const
{
    if (Links.serialPortOpen()) {
        const int port = ComboBox2->currentIndex();
        // The path as of the last refresh; it is empty when no device is known or no entry is
        // selected, and the brackets are then left out.
        const QString device = ComboBox2->itemData(port, Qt::UserRole).toString();
        QString name = ComboBox2->currentText();
        if (!device.isEmpty()) name += QStringLiteral(" (%1)").arg(device);
        return QStringLiteral("%1 at %2 baud").arg(name, ComboBox3->currentText());
    }
    // Both texts go into one arg call, so a "%2" typed as the host is not filled in by the port.
    if (Protocol.State().TcpLinkUp)
        return QStringLiteral("TCP %1:%2").arg(Edit2->text(), Edit1->text());
    return {};
}

}  // namespace kestrova::ui
