#pragma once
// TForm1: the operator's window. It holds every control under its name,
// realises the console view the protocol writes to and the link view the link
// control writes to, and binds each button to its handler.
#include "links/link_control/link_control.h"
#include "links/link_control/link_view.h"
#include "platform/platform.h"
#include "protocol/console_view.h"
#include "protocol/device_protocol.h"

#include <QWidget>

#include <functional>
#include <string>

class QLineEdit;

namespace kestrova::widgets {
class TBitBtn;
class TButton;
class TCheckBox;
class TComboBox;
class TGroupBox;
class TLabel;
class TListBox;
class TPageControl;
class TRadioGroup;
class TSpinEdit;
class TTabSheet;
}  // namespace kestrova::widgets

namespace kestrova::ui {

class LogMenu;

class TForm1 : public QWidget, public protocol::ConsoleView, public links::LinkView {
    Q_OBJECT
public:
    // The window is made before the protocol and the link control, which write
    // to its controls; it only stores them here and calls them from the first
    // click on. FormCreate runs once they exist (the console does that).
    TForm1(platform::Platform& platform, protocol::DeviceProtocol& protocol, links::LinkControl& links,
           QWidget* parent = nullptr);
    ~TForm1() override;

    platform::Platform& platform() { return platform_; }

    // Connects a button's click to a handler run under the standard exception display.
    void bindClick(widgets::TButton* button, std::function<void()> handler);

    // Gives each entry of the serial port list ("COM1" ... "COM14") a tooltip
    // naming its device, devicePathOf(n), and whether this user can open it
    // (none where the path is empty), now and each time the list opens.
    // The entry also keeps the device (Qt::UserRole) for the link's description.
    void setPortListTooltips(const std::function<std::string(int comNumber)>& devicePathOf);

    // The link as the link area shows it: "COM5 (/dev/ttyUSB0) at 9600 baud"
    // while the serial port is open, "TCP 127.0.0.1:20108" while connected,
    // else empty.
    QString linkDescription() const;

    // Handlers, named after control and event.
    void FormCreate();
    void BitBtn1Click();
    void Button1Click();
    void Button3Click();
    void Button5Click();
    void RClick();
    void Button7Click();

    // The console view.
    int deviceId() override;
    int outTime() override;
    int newDeviceId() override;
    int baudChoice() override;
    void setDeviceId(int value) override;
    void setSerialBaudChoice(int index) override;
    void setStatus(const std::string& text) override;
    void setSendData(const std::string& text) override;
    void setReceivedData(const std::string& text) override;
    void setVersionText(const std::string& text) override;
    void setStateBox(int index, bool ticked) override;
    void addLogLine(const std::string& text, protocol::LogKind kind) override;

    // The link view.
    int serialPortChoice() override;
    int serialBaudChoice() override;
    std::string targetHost() override;
    std::string targetPort() override;
    void setSerialButtonColor(links::TLinkColor color) override;
    void setSerialButtonCaption(const std::string& caption) override;
    void setSerialButtonEnabled(bool enabled) override;
    std::string tcpButtonCaption() override;
    void setTcpButtonColor(links::TLinkColor color) override;
    void setTcpButtonCaption(const std::string& caption) override;
    void setTcpButtonEnabled(bool enabled) override;

private:
    void refreshPortListTooltips();

    platform::Platform& platform_;
    std::function<std::string(int comNumber)> devicePathOf_;
    protocol::DeviceProtocol& Protocol;
    links::LinkControl& Links;

public:

    // Directly on the window: the link area.
    widgets::TGroupBox* GroupBox4 = nullptr;
    widgets::TBitBtn* BitBtn3 = nullptr;
    widgets::TLabel* Label3 = nullptr;
    widgets::TLabel* Label5 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    widgets::TGroupBox* grp1 = nullptr;
    widgets::TBitBtn* BitBtn2 = nullptr;
    widgets::TComboBox* ComboBox2 = nullptr;
    widgets::TComboBox* ComboBox3 = nullptr;
    widgets::TLabel* Label2 = nullptr;
    widgets::TSpinEdit* SpinEdit4 = nullptr;

    // Directly on the window: the bottom area.
    widgets::TBitBtn* BitBtn1 = nullptr;
    widgets::TLabel* Label15 = nullptr;
    widgets::TSpinEdit* SpinEdit1 = nullptr;
    widgets::TLabel* Label4 = nullptr;
    widgets::TLabel* Label1 = nullptr;
    widgets::TLabel* Label8 = nullptr;
    QLineEdit* Edit4 = nullptr;
    widgets::TLabel* Label9 = nullptr;
    QLineEdit* Edit5 = nullptr;
    widgets::TListBox* ListBox1 = nullptr;
    // The log's context menu (copy, save, clear); seen only when opened.
    LogMenu* ListBox1Menu = nullptr;

    // Covered by the page control, never seen.
    widgets::TButton* Button25 = nullptr;
    widgets::TButton* Button2 = nullptr;
    widgets::TLabel* Label11 = nullptr;

    widgets::TPageControl* PageControl1 = nullptr;

    // Page "Set".
    widgets::TTabSheet* TabSheet1 = nullptr;
    widgets::TGroupBox* GroupBox1 = nullptr;
    widgets::TSpinEdit* sp = nullptr;
    widgets::TButton* Button1 = nullptr;
    widgets::TGroupBox* GroupBox2 = nullptr;
    widgets::TComboBox* ComboBox1 = nullptr;
    widgets::TButton* Button3 = nullptr;

    // Page "Operation Relay ".
    widgets::TTabSheet* TabSheet3 = nullptr;
    widgets::TGroupBox* GroupBox3 = nullptr;
    widgets::TCheckBox* CheckBox33 = nullptr;
    widgets::TCheckBox* CheckBox34 = nullptr;
    widgets::TCheckBox* CheckBox35 = nullptr;
    widgets::TCheckBox* CheckBox36 = nullptr;
    widgets::TRadioGroup* RadioGroup1 = nullptr;
    widgets::TButton* Button5 = nullptr;

    // Page "State".
    widgets::TTabSheet* TabSheet4 = nullptr;
    widgets::TButton* R = nullptr;
    widgets::TButton* Button7 = nullptr;
    widgets::TLabel* Label7 = nullptr;
    widgets::TGroupBox* GroupBox5 = nullptr;
    widgets::TCheckBox* CheckBox1 = nullptr;
    widgets::TCheckBox* CheckBox2 = nullptr;
    widgets::TCheckBox* CheckBox3 = nullptr;
    widgets::TCheckBox* CheckBox4 = nullptr;
    widgets::TGroupBox* GroupBox6 = nullptr;
    widgets::TCheckBox* CheckBox5 = nullptr;
    widgets::TCheckBox* CheckBox6 = nullptr;
    widgets::TCheckBox* CheckBox7 = nullptr;
    widgets::TCheckBox* CheckBox8 = nullptr;

private:
    // The window definition: every control with its settings (window_definition.cpp).
    void createControls();
    void createPages();
    void createSetPage();
    void createRelayPage();
    void createStatePage();
    void arrangeTabOrder();

    void bindEvents();

    widgets::TCheckBox* stateBox(int index) const;
};

}  // namespace kestrova::ui
