#pragma once
// The window's two links: the serial component Comm1 and the client socket
// ClientSocket1, the link control behind the two link buttons, and the
// bindings of their events to the window's handlers. The window's protocol
// sends on the link control from construction on.
#include "links/comm/tcomm.h"
#include "links/link_control/link_control.h"
#include "links/link_control/link_view.h"
#include "platform/client_socket.h"
#include "platform/serial/serial_device.h"
#include "protocol/receive_assembly.h"

namespace kestrova::ui {

class TForm1;

class WindowLinks : private links::LinkView, private protocol::TcpReceiveSource {
public:
    // devices and socket belong to the caller and outlive this object.
    WindowLinks(TForm1& form, platform::SerialDeviceLayer& devices, platform::TClientSocket& socket);
    ~WindowLinks() override;
    WindowLinks(const WindowLinks&) = delete;
    WindowLinks& operator=(const WindowLinks&) = delete;

    links::TComm Comm1;
    platform::TClientSocket& ClientSocket1;
    links::LinkControl Control;

private:
    // links::LinkView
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

    // protocol::TcpReceiveSource, on the socket's connection
    int ReceiveLength() override;
    int ReceiveBuf(std::uint8_t* buffer, int count) override;

    TForm1& form_;
};

}  // namespace kestrova::ui
