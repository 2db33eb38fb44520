#pragma once
// The link control on the virtual clock: the serial component over the
// scripted driver, the scripted socket, and a window side that writes down
// what the link buttons show.
#include "links/comm/tcomm.h"
#include "links/link_control/link_control.h"
#include "testing/fake_serial_device.h"
#include "testing/fake_client_socket.h"
#include "testing/sim_platform.h"
#include "protocol/device_protocol.h"
#include "testing/recording_view.h"

#include <string>

namespace kestrova::test {

struct LinkButtons : links::LinkView {
    int portChoice = 0;   // "COM1" selected at start
    int baudChoice = -1;  // "9600" shown, no entry selected
    // Loopback, not the window's default target: the rig never reaches any
    // other address, even through a test that forgets to set one.
    std::string host = "127.0.0.1";
    std::string port = "20108";

    std::string serialCaption = "Open com";
    links::TLinkColor serialColor = links::clBlue;
    bool serialEnabled = true;
    std::string tcpCaption = "Connect TCP";
    links::TLinkColor tcpColor = links::clBlue;
    bool tcpEnabled = true;

    int serialPortChoice() override { return portChoice; }
    int serialBaudChoice() override { return baudChoice; }
    std::string targetHost() override { return host; }
    std::string targetPort() override { return port; }
    void setSerialButtonColor(links::TLinkColor c) override { serialColor = c; }
    void setSerialButtonCaption(const std::string& c) override { serialCaption = c; }
    void setSerialButtonEnabled(bool e) override { serialEnabled = e; }
    std::string tcpButtonCaption() override { return tcpCaption; }
    void setTcpButtonColor(links::TLinkColor c) override { tcpColor = c; }
    void setTcpButtonCaption(const std::string& c) override { tcpCaption = c; }
    void setTcpButtonEnabled(bool e) override { tcpEnabled = e; }
};

struct LinkRig {
    testing::SimPlatform sim;
    testing::FakeSerialDeviceLayer driver;
    links::TComm comm{sim, driver};
    testing::FakeClientSocket socket{sim};
    LinkButtons buttons;
    testing::RecordingConsoleView view;
    // As the console builds them: the link control takes the socket's events
    // and holds the protocol, which sends on the link control.
    links::LinkControl control{sim, buttons, comm, socket, protocol};
    protocol::DeviceProtocol protocol{sim, view, control};
    const protocol::ProtocolState& state() const { return protocol.State(); }

    // A click as the window delivers it: an escaping exception is shown.
    void clickSerial() { sim.guarded([this] { control.BitBtn2Click(); }); }
    void clickTcp() { sim.guarded([this] { control.BitBtn3Click(); }); }

    void connectTcp()
    {
        buttons.host = "127.0.0.1";
        clickTcp();
        socket.acceptConnection();
    }

    std::string lastMessage() const { return sim.messages.empty() ? std::string() : sim.messages.back().text; }
};

}  // namespace kestrova::test
