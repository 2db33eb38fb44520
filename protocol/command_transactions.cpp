/*
 * Builds each request in the shared TxFrame, then completes, sends and logs it in one step. With
 * no link the operator gets a message instead, and the reply time-out is not enabled.
 */
#include "protocol/command_transactions.h"

#include "protocol/frame_codec.h"

#include <span>

namespace kestrova::protocol {

CommandTransactions::CommandTransactions(platform::Platform& platform, ConsoleView& view, ActiveLink& link,
                                         ProtocolState& state)
    : Timer1(platform), platform_(platform), view_(view), link_(link), s_(state)
{
    Timer1.OnTimer = [this] { Timer1Timer(); };
}

void CommandTransactions::send_command(std::uint8_t code, std::uint8_t data)
{
    view_.setSendData("");
    view_.setReceivedData("");

    s_.TxFrame.assign(kRequestLength, 0);
    // Only the low eight bits of the ID are kept: 257 is sent as 1.
    s_.TxFrame[1] = static_cast<std::uint8_t>(view_.deviceId());
    s_.TxFrame[2] = code;
    s_.TxFrame[3] = 1;
    s_.TxFrame[4] = data;
    get_sum_and_sendout(5);

    view_.setStatus("");
    Timer1.setInterval(view_.outTime());
    // A timer already running with the same interval keeps its count; an out time of 0 never
    // ticks.
    if (link_.isUp()) Timer1.setEnabled(true);
}

void CommandTransactions::get_sum_and_sendout(int n)
{
    // The checksum goes at index n and the end byte after it, hence n + 2 bytes shown below.
    completeFrame(s_.TxFrame, static_cast<std::size_t>(n));

    if (!link_.isUp()) {
        platform_.showMessage(kPleaseConnectFirst, platform::MessageIcon::None);
        return;
    }
    link_.send(s_.TxFrame);

    const std::string text = hexText(std::span(s_.TxFrame).first(static_cast<std::size_t>(n) + 2));
    view_.setSendData(text);
    view_.addLogLine(text, LogKind::Sent);
}

void CommandTransactions::Timer1Timer() { view_.setStatus(kTimeOut); }

}  // namespace kestrova::protocol
