/*
 * Two click handlers switch the serial port and the TCP connection, and disable one link's button
 * while the other is in use. Received data reaches the protocol's assembly through callbacks set
 * in the constructor. The TCP-up flag is kept in the protocol: the connect event sets it, the TCP
 * button clears it, and sending reads it.
 */
#include "links/link_control/link_control.h"

#include "platform/exception.h"
#include "platform/integer_text.h"
#include "protocol/board_data.h"

namespace kestrova::links {

namespace {
constexpr int kPortListEntries = 14;  // "COM1" .. "COM14"
constexpr const char* kCloseTcp = "close TCP";
}  // namespace

// Two lookups, index to speed to enumerator, and a miss in either gives nullopt; a speed of 9600
// gives br9600.
std::optional<TBaudRate> baudRateForListIndex(int index)
{
    const auto rate = protocol::baudRateAt(index);
    return rate ? baudRateOf(*rate) : std::nullopt;
}

LinkControl::LinkControl(platform::Platform& platform, LinkView& view, TComm& comm, platform::TClientSocket& socket,
                         protocol::DeviceProtocol& protocol)
    : platform_(platform), view_(view), comm_(comm), socket_(socket), protocol_(protocol)
{
    comm_.OnReceiveData = [this](TComm& sender) { protocol_.Assembly.Comm1ReceiveData(sender); };
    socket_.OnConnect = [this](platform::TClientSocket&) { ClientSocket1Connect(); };
    socket_.OnRead = [this](platform::TClientSocket&) { protocol_.Assembly.ClientSocket1Read(*this); };
    socket_.OnError = [this](platform::TClientSocket&, platform::TErrorEvent event, int& code) {
        ClientSocket1Error(event, code);
    };
}

// The handlers capture this, while port and socket are only referenced and can outlive it; a later
// event must not call a destroyed object.
LinkControl::~LinkControl()
{
    comm_.OnReceiveData = nullptr;
    socket_.OnConnect = nullptr;
    socket_.OnRead = nullptr;
    socket_.OnError = nullptr;
}

void LinkControl::BitBtn2Click()
{
    if (comm_.PortOpen()) {
        view_.setSerialButtonColor(clBlue);
        view_.setSerialButtonCaption("OPEN");
        view_.setTcpButtonEnabled(true);
        comm_.setPortOpen(false);
        return;
    }

    platform_.beep();
    // Must precede the open, which reads the stored number: choice 0 opens COM1, 13 opens COM14,
    // and -1 keeps the previous port.
    if (const int port = view_.serialPortChoice(); port >= 0 && port < kPortListEntries)
        comm_.setCommPort(static_cast<TComPortNumber>(port));
    comm_.setPortOpen(true);  // ECommError ends the click here
    // The port is already open here, so each write that changes a value reconfigures it at once.
    if (const auto rate = baudRateForListIndex(view_.serialBaudChoice())) comm_.setBaudRate(*rate);
    comm_.setDataBits(DB8);
    comm_.setStopBits(SB1);
    comm_.setParity(TParity::None);
    view_.setSerialButtonColor(clRed);
    view_.setSerialButtonCaption("CLOSE");
    view_.setTcpButtonEnabled(false);
}

void LinkControl::BitBtn3Click()
{
    // The caption doubles as the state: it reads this only after the connect event, so an earlier
    // click starts a new attempt.
    if (view_.tcpButtonCaption() == kCloseTcp) {
        view_.setTcpButtonColor(clBlue);
        view_.setTcpButtonCaption("connect TCP");
        socket_.setActive(false);
        protocol_.setTcpLinkUp(false);
        view_.setSerialButtonEnabled(true);
        return;
    }

    if (socket_.Active()) {
        socket_.setActive(false);
        protocol_.setTcpLinkUp(false);
    }
    const std::string host = view_.targetHost();
    if (host.empty()) return;
    const std::string portText = view_.targetPort();
    const auto port = platform::parseInteger(portText);
    if (!port) throw platform::EConvertError(platform::notAnIntegerMessage(portText));
    socket_.setPort(*port);
    socket_.setHost(host);
    socket_.setActive(true);
    // Enabled again by closing through the TCP button or by a socket error.
    view_.setSerialButtonEnabled(false);
}

void LinkControl::ClientSocket1Connect()
{
    protocol_.setTcpLinkUp(true);
    view_.setTcpButtonColor(clRed);
    view_.setTcpButtonCaption(kCloseTcp);
}

void LinkControl::ClientSocket1Error(platform::TErrorEvent, int& errorCode)
{
    platform_.showMessage(kCanNotConnect, platform::MessageIcon::None);
    view_.setSerialButtonEnabled(true);
    errorCode = 0;
}

bool LinkControl::isUp() { return comm_.PortOpen() || protocol_.State().TcpLinkUp; }

// WriteCommData takes the last index and SendBuf a count: a 6-byte frame passes 5 or 6. With
// neither link up the frame is dropped silently.
void LinkControl::send(std::vector<std::uint8_t>& frame)
{
    if (comm_.PortOpen()) {
        comm_.WriteCommData(frame.data(), static_cast<int>(frame.size()) - 1);
    } else if (protocol_.State().TcpLinkUp) {
        socket_.Socket().SendBuf(frame.data(), static_cast<int>(frame.size()));
    }
}

// An index with no listed speed keeps the current one.
void LinkControl::setSerialBaudRate(int baudListIndex)
{
    if (const auto rate = baudRateForListIndex(baudListIndex)) comm_.setBaudRate(*rate);
}

int LinkControl::ReceiveLength() { return socket_.Socket().ReceiveLength(); }
int LinkControl::ReceiveBuf(std::uint8_t* buffer, int count) { return socket_.Socket().ReceiveBuf(buffer, count); }

}  // namespace kestrova::links
