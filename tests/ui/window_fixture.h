#pragma once
// The operator's window on the virtual-clock platform, shown and active, with a
// link that records every frame handed to it.
#include "platform/exception.h"
#include "ui/widgets/page_control.h"
#include "ui/widgets/spin_edit.h"
#include "testing/sim_platform.h"
#include "protocol/active_link.h"
#include "ui/main_window.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QList>
#include <QTest>

#include <memory>
#include <optional>
#include <string>

namespace kestrova::test {

class RecordingLink : public protocol::ActiveLink {
public:
    bool up = true;
    std::optional<std::string> failSendWith;  // the send raises this message
    QList<QByteArray> frames;
    QList<int> serialBaudIndices;

    bool isUp() override { return up; }
    void send(std::vector<std::uint8_t>& frame) override
    {
        if (failSendWith) throw platform::Exception(*failSendWith);
        frames << QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
    }
    void setSerialBaudRate(int baudListIndex) override { serialBaudIndices << baudListIndex; }
};

struct WindowFixture {
    testing::SimPlatform platform;
    RecordingLink link;
    std::unique_ptr<ui::TForm1> form;

    // withLink false: the window's own link, never up.
    explicit WindowFixture(bool withLink = true)
        : form(std::make_unique<ui::TForm1>(platform, withLink ? &link : nullptr))
    {
    }

    bool show()
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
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
