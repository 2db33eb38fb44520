/*
 * Joins sending and receive assembly over one shared state; Transactions is built first because
 * Assembly is given it.
 */
#include "protocol/device_protocol.h"

namespace kestrova::protocol {

DeviceProtocol::DeviceProtocol(platform::Platform& platform, ConsoleView& view, ActiveLink& link)
    : Transactions(platform, view, link, state_), Assembly(platform, state_, Transactions)
{
    Transactions.Timer1.setInterval(2000);
    Assembly.Timer2.setInterval(1000);
}

}  // namespace kestrova::protocol
