// Judging an assembled buffer and acting on a good reply.
#include "protocol/command_transactions.h"

#include "protocol/board_data.h"
#include "protocol/frame_codec.h"

#include <span>
#include <string>

namespace kestrova::protocol {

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
    // The 16 bytes after LEN, whatever LEN says; the label keeps what comes
    // before the first zero byte.
    view_.setVersionText(decodeVersion(std::span(s_.RxBuffer).subspan(4, kVersionLength)));
}

void CommandTransactions::process_a7()
{
    for (int n = 0; n < 4; ++n) view_.setStateBox(4 + n, false);
    const BoardState state = decodeState(s_.RxBuffer[4], s_.RxBuffer[5]);
    // An input box is only ever ticked here, a relay box cleared above first.
    for (std::size_t n = 0; n < 4; ++n)
        if (state.inputs[n]) view_.setStateBox(static_cast<int>(n), true);
    for (std::size_t n = 0; n < 4; ++n)
        if (state.relays[n]) view_.setStateBox(4 + static_cast<int>(n), true);
    view_.setStatus("Read ok!");
}

}  // namespace kestrova::protocol
