// Judging an assembled buffer and acting on a good reply.
#include "protocol/command_transactions.h"

#include "protocol/frame_codec.h"

#include <span>
#include <string>

namespace kestrova::protocol {

const char* boardErrorText(std::uint8_t status)
{
    switch (status) {
    case statusLengthError: return "Length Error!";
    case statusXorError: return "XOR Error!";
    case statusInvalidCommand: return "Invalid Command!";
    case statusParameterError: return "Parameter Error!";
    default: return nullptr;
    }
}

void CommandTransactions::stopReplyTimeout()
{
    Timer1.setEnabled(false);
    s_.RxFrameLength = 0;
}

void CommandTransactions::Process_serial_tcp_receive()
{
    const auto& buf = s_.RxBuffer;

    // A count beyond the buffer would stand for more bytes than the buffer
    // holds (the assembly empties it after a TCP read that found that many
    // waiting): no reply is that long, so it is judged as data that is no
    // frame, shown nowhere, and nothing past the buffer is read.
    if (s_.RxCount >= kRxBufferSize) {
        stopReplyTimeout();
        return;
    }

    const int count = s_.RxCount;
    if (!hasFrameBounds(std::span(buf).first(static_cast<std::size_t>(count)))) {
        const bool textLine = count >= 2 && buf[count - 2] == 0x0D && buf[count - 1] == 0x0A;
        const bool block = count > 0 && buf[0] == 0xA5 && buf[count - 1] == 0x5A;
        if (textLine || block) dis_data0d0a();
        stopReplyTimeout();
        return;
    }

    // A frame candidate: its length is taken and the buffer emptied before
    // the rules are asked, so a malformed one is dropped with the buffer empty.
    s_.RxFrameLength = count;
    s_.RxCount = 0;
    if (!isWellFormedReply(std::span(buf).first(static_cast<std::size_t>(s_.RxFrameLength)))) return;

    if (const std::uint8_t status = buf[2]; status != 0) {
        if (const char* text = boardErrorText(status)) view_.setStatus(text);
        return;
    }

    dis_data();
    applyReply();
    stopReplyTimeout();
}

void CommandTransactions::applyReply()
{
    switch (s_.PendingCommand) {
    case cmdSetId:
        view_.setStatus("Set ID Successful!");
        view_.setDeviceId(view_.newDeviceId());
        break;
    case cmdSetBaudrate: {
        view_.setStatus("Set Baudrate Successful!");
        const int index = view_.baudChoice();
        view_.setSerialBaudChoice(index);
        link_.setSerialBaudRate(index);
        break;
    }
    case cmdRelaysOn: view_.setStatus("On Relay Successful!"); break;
    case cmdRelaysOff: view_.setStatus("Off Relay Successful!"); break;
    case cmdReadVersion: process_a6(); break;
    case cmdReadState: process_a7(); break;
    default: break;  // before the first request, or an unknown code: echo only
    }
}

void CommandTransactions::dis_data()
{
    const std::string text = hexText(std::span(s_.RxBuffer).first(static_cast<std::size_t>(s_.RxFrameLength)));
    view_.setReceivedData(text);
    view_.addLogLine(text, LogKind::Reply);
}

void CommandTransactions::dis_data0d0a()
{
    view_.addLogLine(hexDump(std::span(s_.RxBuffer).first(static_cast<std::size_t>(s_.RxCount))),
                     LogKind::NoFrame);
    s_.RxCount = 0;
}

void CommandTransactions::process_a6()
{
    // The 16 bytes after LEN, whatever LEN says, one Latin-1 character per
    // byte; the label keeps what comes before the first zero byte.
    std::string text;
    for (int i = 4; i < 20; ++i) {
        const std::uint8_t b = s_.RxBuffer[static_cast<std::size_t>(i)];
        if (b == 0) break;
        if (b < 0x80) {
            text.push_back(static_cast<char>(b));
        } else {  // Latin-1 to UTF-8
            text.push_back(static_cast<char>(0xC0 | (b >> 6)));
            text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    view_.setVersionText(text);
}

void CommandTransactions::process_a7()
{
    for (int n = 0; n < 4; ++n) view_.setStateBox(4 + n, false);
    const std::uint8_t inputs = s_.RxBuffer[4];
    const std::uint8_t relays = s_.RxBuffer[5];
    // Active-low: a 0 bit is an active input or a relay that is on.
    for (int n = 0; n < 4; ++n)
        if (!(inputs & (1u << n))) view_.setStateBox(n, true);
    for (int n = 0; n < 4; ++n)
        if (!(relays & (1u << n))) view_.setStateBox(4 + n, true);
    view_.setStatus("Read ok!");
}

}  // namespace kestrova::protocol
