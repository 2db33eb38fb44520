#pragma once
// The device protocol as one object: the protocol state, the command
// transactions with the reply time-out (Timer1) and the receive assembly with
// its timer (Timer2). The state is owned here and read by anyone through
// State(); each field is written only where the behaviour needs it:
//   TxFrame                          send_command
//   RxBuffer, RxCount                the receive assembly and the judgment
//   RxFrameLength                    the judgment
//   PendingCommand                   the operator commands, through recordPendingCommand
//   TcpLinkUp                        the link control, through setTcpLinkUp
#include "platform/platform.h"
#include "protocol/active_link.h"
#include "protocol/command_transactions.h"
#include "protocol/console_view.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_assembly.h"

#include <cstdint>

namespace kestrova::protocol {

class DeviceProtocol {
public:
    // The timers start with the intervals the window defines for them (2000
    // and 1000 ms); the window's creation handler sets Timer1's from "Out time".
    DeviceProtocol(platform::Platform& platform, ConsoleView& view, ActiveLink& link);
    DeviceProtocol(const DeviceProtocol&) = delete;
    DeviceProtocol& operator=(const DeviceProtocol&) = delete;

    const ProtocolState& State() const { return state_; }

    // An operator command makes the code it has just sent the pending one,
    // whether or not a link was up; it is never cleared.
    void recordPendingCommand(std::uint8_t code) { state_.PendingCommand = code; }

    // The TCP link counts as up from the socket's connect notification until
    // the operator closes it (or a connect click finds the socket still active).
    void setTcpLinkUp(bool up) { state_.TcpLinkUp = up; }

private:
    ProtocolState state_;  // first: the two below hold references to it

public:
    CommandTransactions Transactions;
    ReceiveAssembly Assembly;
};

}  // namespace kestrova::protocol
