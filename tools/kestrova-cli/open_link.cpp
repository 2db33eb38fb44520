/*
 * Opens the serial port or TCP connection chosen by the parser; a null result comes with its
 * reason in error.
 */
#include "tools/kestrova-cli/open_link.h"

#include "tools/board-client/serial_link.h"
#include "tools/board-client/tcp_link.h"

#include <algorithm>

namespace kestrova::cli {

using namespace kestrova::client;

namespace {
constexpr int kShortestConnectWaitMs = 3000;
}  // namespace

std::unique_ptr<Link> openLink(const Options& options, std::string& error)
{
    if (const auto* serial = std::get_if<SerialTarget>(&options.link)) return openSerial(*serial, error);
    // Connecting gets at least 3000 ms: a scan's 200 is raised to 3000, while 5000 stays.
    const int waitMs = std::max(options.effectiveTimeoutMs(), kShortestConnectWaitMs);
    return connectTcp(std::get<TcpTarget>(options.link), Clock::now() + std::chrono::milliseconds(waitMs), error);
}

}  // namespace kestrova::cli
