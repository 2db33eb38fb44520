/*
 * Turns the parsed options into the one request to send: a frame, and the ids whose answer is
 * accepted for it.
 */
#include "tools/kestrova-cli/board_frames.h"

#include "protocol/command_codes.h"

namespace kestrova::cli {

namespace p = kestrova::protocol;
using namespace kestrova::client;

Request requestFor(const Options& o)
{
    switch (o.command) {
    case Command::ReadState: return readStateRequest(o.id);
    case Command::ReadVersion: return readVersionRequest(o.id);
    case Command::RelaysOn: return requestOf(o.id, p::cmdRelaysOn, o.outputMask);
    case Command::RelaysOff: return requestOf(o.id, p::cmdRelaysOff, o.outputMask);
    case Command::SetId: {
        Request r = requestOf(o.id, p::cmdSetId, o.newId);
        // The answer may then carry the old id or the new one.
        if (o.newId != o.id) r.answeringIds.push_back(o.newId);
        return r;
    }
    case Command::SetBaud: return requestOf(o.id, p::cmdSetBaudrate, o.baudIndex);
    case Command::Send: {
        auto frame = rawFrame(o.sendBytes).value_or(std::vector<std::uint8_t>{});
        // The second byte is taken as the board's id; bytes that rawFrame() rejects leave an empty
        // frame and id 0.
        const std::uint8_t id = frame.size() > 1 ? frame[1] : 0;
        return {std::move(frame), {id}};
    }
    case Command::Scan:
    case Command::Watch: break;
    }
    return {};
}

}  // namespace kestrova::cli
