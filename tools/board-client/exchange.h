#pragma once
// One request, one reply: sends the request, then reads until a well-formed
// reply from one of the request's IDs is in, the time-out passes, Ctrl+C comes
// or the link is lost. Frames from other IDs and bytes that form no frame are
// passed over.
#include "tools/board-client/link.h"
#include "tools/board-client/request.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrova::client {

struct Exchange {
    enum class Outcome { Reply, NoReply, Interrupted, LinkLost };
    Outcome outcome = Outcome::NoReply;
    std::vector<std::uint8_t> reply;  // Reply: the whole frame
    std::string reason;               // LinkLost
    std::size_t otherIdReplies = 0;   // well-formed frames from IDs not asked
    std::size_t malformed = 0;        // candidates that broke a frame rule
};

Exchange exchange(Link& link, const Request& request, std::chrono::milliseconds timeout);

}  // namespace kestrova::client
