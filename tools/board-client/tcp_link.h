#pragma once
// The board over a TCP client connection.
#include "tools/board-client/link.h"
#include "tools/board-client/link_targets.h"

#include <memory>
#include <string>

namespace kestrova::client {

// Connects to target, waiting no longer than the deadline. Nothing, with the
// reason ("cannot connect to 127.0.0.1:20108: Connection refused"), on failure.
std::unique_ptr<Link> connectTcp(const TcpTarget& target, Deadline deadline, std::string& error);

}  // namespace kestrova::client
