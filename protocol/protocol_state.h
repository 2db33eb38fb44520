#pragma once
// The console's protocol state, one set for the whole program, zeroed at start.
#include <array>
#include <cstdint>
#include <vector>

namespace kestrova::protocol {

inline constexpr int kRxBufferSize = 300;

struct ProtocolState {
    std::vector<std::uint8_t> TxFrame;                 // the request being built
    std::array<std::uint8_t, kRxBufferSize> RxBuffer{};  // never wiped: emptying sets RxCount to 0
    int RxCount = 0;
    int RxFrameLength = 0;
    std::uint8_t PendingCommand = 0;                   // the code last sent; never cleared
    bool TcpLinkUp = false;
};

}  // namespace kestrova::protocol
