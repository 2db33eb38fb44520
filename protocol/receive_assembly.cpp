#include "protocol/receive_assembly.h"

#include <algorithm>
#include <array>

namespace kestrova::protocol {

ReceiveAssembly::ReceiveAssembly(platform::Platform& platform, ProtocolState& state,
                                 CommandTransactions& transactions)
    : Timer2(platform), s_(state), transactions_(transactions)
{
    Timer2.OnTimer = [this] { Timer2Timer(); };
}

// Enable first, then set the interval: a running timer is left alone, so later
// chunks never move the deadline; an idle one starts with 100 ms.
void ReceiveAssembly::startAssemblyTimer()
{
    Timer2.setEnabled(true);
    Timer2.setInterval(kAssemblyWindowMs);
}

void ReceiveAssembly::Comm1ReceiveData(SerialReceiveSource& comm)
{
    std::uint8_t* data = nullptr;
    const int high = comm.ReadCommData(data);
    for (int i = 0; i <= high; ++i) {
        s_.RxBuffer[static_cast<std::size_t>(s_.RxCount)] = data[i];
        if (++s_.RxCount == kRxBufferSize) {
            // The 300th byte empties the buffer; the rest of the chunk is dropped
            // and this chunk starts no judgment.
            s_.RxCount = 0;
            return;
        }
    }
    startAssemblyTimer();
}

void ReceiveAssembly::ClientSocket1Read(TcpReceiveSource& socket)
{
    const int waiting = std::max(0, socket.ReceiveLength());
    s_.RxCount = waiting;
    if (waiting >= kRxBufferSize) {
        // More than any reply and more than the buffer holds: none of it goes
        // into the buffer and no judgment starts. The bytes are taken off the
        // connection and discarded all the same; left waiting, the socket would
        // not report them again, and every later reply would be stuck behind them.
        std::array<std::uint8_t, 4096> scratch{};
        while (socket.ReceiveLength() > 0)
            if (socket.ReceiveBuf(scratch.data(), static_cast<int>(scratch.size())) <= 0) break;
        // None of them is held, so the buffer is empty: a count left at the
        // number waiting would have the next serial chunk stored past the
        // buffer's end.
        s_.RxCount = 0;
        return;
    }
    socket.ReceiveBuf(s_.RxBuffer.data(), waiting);
    startAssemblyTimer();
}

void ReceiveAssembly::Timer2Timer()
{
    Timer2.setEnabled(false);
    transactions_.Process_serial_tcp_receive();
    s_.RxCount = 0;
}

}  // namespace kestrova::protocol
