#pragma once
// Opening and closing the serial and TCP links from the two link buttons, the
// answer to socket errors, and the rule by which a frame goes out: on the
// serial port when it is open, else on the TCP connection. It also hands what
// either link receives straight to the protocol's receive assembly.
#include "links/comm/tcomm.h"
#include "links/link_control/comm_receive_source.h"
#include "links/link_control/link_view.h"
#include "platform/client_socket.h"
#include "platform/platform.h"
#include "protocol/active_link.h"
#include "protocol/device_protocol.h"
#include "protocol/receive_assembly.h"

#include <optional>

namespace kestrova::links {

inline constexpr const char* kCanNotConnect = "Can not connect this IP";

class LinkControl : public protocol::ActiveLink, private protocol::TcpReceiveSource {
public:
    // Takes over the events of comm and socket. The protocol is only stored
    // here (it may still be under construction) and used from the first event on.
    LinkControl(platform::Platform& platform, LinkView& view, TComm& comm, platform::TClientSocket& socket,
                protocol::DeviceProtocol& protocol);
    ~LinkControl() override;
    LinkControl(const LinkControl&) = delete;
    LinkControl& operator=(const LinkControl&) = delete;

    void BitBtn2Click();
    void BitBtn3Click();
    void ClientSocket1Connect();
    void ClientSocket1Error(platform::TErrorEvent event, int& errorCode);

    // The serial port is open (frames go out on it before TCP).
    bool serialPortOpen() const { return comm_.PortOpen(); }

    // protocol::ActiveLink
    bool isUp() override;
    void send(std::vector<std::uint8_t>& frame) override;
    void setSerialBaudRate(int baudListIndex) override;

private:
    // protocol::TcpReceiveSource, on the socket's connection
    int ReceiveLength() override;
    int ReceiveBuf(std::uint8_t* buffer, int count) override;

    platform::Platform& platform_;
    LinkView& view_;
    TComm& comm_;
    platform::TClientSocket& socket_;
    protocol::DeviceProtocol& protocol_;
    CommReceiveSource commSource_;
};

// The serial baud list's entry (0..5) as a line speed; nullopt for none.
std::optional<TBaudRate> baudRateForListIndex(int index);

}  // namespace kestrova::links
