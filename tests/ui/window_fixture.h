#pragma once
// The shared console rig on the virtual-clock platform with the scripted
// serial driver and the scripted socket, and the operator's ways with its
// window: shown and active, clicks, typing. With a link, the TCP link is up
// (connected to 127.0.0.1 through the scripted socket) and every frame sent is
// kept by the socket.
#include "platform/exception.h"
#include "testing/console_rig.h"
#include "testing/wine_faces.h"
#include "ui/widgets/button.h"
#include "ui/widgets/page_control.h"
#include "ui/widgets/spin_edit.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QLineEdit>
#include <QList>
#include <QTest>

#include <string>

namespace kestrova::test {

struct WindowFixture {
    // Before the window is made: its faces under Wine (testing/wine_faces.h).
    struct WindowsFaces {
        WindowsFaces() { wine::standInWindowsFaces(); }
    } windowsFaces;
    testing::SimConsole rig{testing::scripted};
    testing::SimPlatform& platform = rig.platform;
    testing::FakeSerialDeviceLayer* serialPorts = rig.scriptedPorts;
    testing::FakeClientSocket* socket = rig.scriptedSocket;
    ui::TForm1* form = &rig.form;

    // withLink false: no link is up.
    explicit WindowFixture(bool withLink = false)
    {
        if (withLink) connectTcp();
    }

    const protocol::ProtocolState& state() const { return rig.state(); }
    protocol::CommandTransactions& transactions() { return rig.console.Protocol.Transactions; }
    protocol::ReceiveAssembly& assembly() { return rig.assembly; }

    // "Connect TCP" to 127.0.0.1, and the scripted network lets it through.
    void connectTcp()
    {
        form->Edit2->setText(QStringLiteral("127.0.0.1"));
        form->BitBtn3->click();
        socket->acceptConnection();
    }

    // Every frame the socket was given, in order.
    QList<QByteArray> frames() const
    {
        QList<QByteArray> out;
        for (const auto& f : socket->sent)
            out << QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
        return out;
    }

    // These bytes arrive on the TCP connection and the socket reports them.
    void receive(const QByteArray& bytes) { socket->receive(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

    bool show()
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form);
    }

    // Brings the control's page to the front.
    void bringToFront(QWidget* control)
    {
        for (QWidget* w = control; w; w = w->parentWidget())
            if (auto* sheet = qobject_cast<widgets::TTabSheet*>(w)) form->PageControl1->setActivePage(sheet);
    }

    // A mouse click on the button, as the operator gives it.
    void click(QAbstractButton* button)
    {
        bringToFront(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Replaces the box's text by typing, leaving the focus in the box.
    void typeInto(widgets::TSpinEdit* box, const QString& text)
    {
        bringToFront(box);
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
};

// "68 01 A7 01 00 A7 16" -> bytes.
inline QByteArray bytes(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

}  // namespace kestrova::test
