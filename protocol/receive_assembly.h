#pragma once
// Gathers the chunks of one reply into RxBuffer and has it judged once, 100 ms
// after the first chunk. A serial chunk is appended; a TCP chunk replaces.
#include "platform/platform.h"
#include "platform/timer.h"
#include "protocol/command_transactions.h"
#include "protocol/protocol_state.h"

#include <cstdint>

namespace kestrova::protocol {

// The serial component's fetch: reads what is queued and hands out its own
// array of received bytes; returns the array's high index (-1 when empty).
class SerialReceiveSource {
public:
    virtual ~SerialReceiveSource() = default;
    virtual int ReadCommData(std::uint8_t*& data) = 0;
};

// The TCP connection's waiting bytes.
class TcpReceiveSource {
public:
    virtual ~TcpReceiveSource() = default;
    virtual int ReceiveLength() = 0;  // 0 when not connected
    virtual int ReceiveBuf(std::uint8_t* buffer, int count) = 0;
};

inline constexpr int kAssemblyWindowMs = 100;

class ReceiveAssembly {
public:
    ReceiveAssembly(platform::Platform& platform, ProtocolState& state, CommandTransactions& transactions);

    void Comm1ReceiveData(SerialReceiveSource& comm);
    void ClientSocket1Read(TcpReceiveSource& socket);
    void Timer2Timer();

    // The assembly timer.
    platform::TTimer Timer2;

private:
    void startAssemblyTimer();

    ProtocolState& s_;
    CommandTransactions& transactions_;
};

}  // namespace kestrova::protocol
