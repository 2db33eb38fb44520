#pragma once
// One request at a time, without a queue and without waiting: send_command lays
// out and sends a request and arms the reply time-out; Process_serial_tcp_receive
// judges an assembled buffer and applies a good reply to PendingCommand.
#include "platform/platform.h"
#include "platform/timer.h"
#include "protocol/active_link.h"
#include "protocol/command_codes.h"
#include "protocol/console_view.h"
#include "protocol/protocol_state.h"

#include <cstdint>

namespace kestrova::protocol {

inline constexpr const char* kPleaseConnectFirst = "Please connect first!";
inline constexpr const char* kTimeOut = "time out!";

class CommandTransactions {
public:
    CommandTransactions(platform::Platform& platform, ConsoleView& view, ActiveLink& link, ProtocolState& state);

    void send_command(std::uint8_t code, std::uint8_t data);
    void get_sum_and_sendout(int n);

    void Process_serial_tcp_receive();
    void dis_data();
    void dis_data0d0a();
    void process_a6();
    void process_a7();

    void Timer1Timer();

    // The reply time-out: ticks "time out!" until a judgment stops it.
    platform::TTimer Timer1;

private:
    void applyReply();
    void stopReplyTimeout();

    platform::Platform& platform_;
    ConsoleView& view_;
    ActiveLink& link_;
    ProtocolState& s_;
};

}  // namespace kestrova::protocol
