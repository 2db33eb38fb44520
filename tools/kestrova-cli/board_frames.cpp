#include "board_frames.h"

#include "protocol/command_codes.h"
#include "protocol/frame_codec.h"

namespace kestrova::cli {

namespace p = kestrova::protocol;

namespace {

Request single(std::uint8_t id, std::uint8_t code, std::uint8_t data)
{
    return {p::buildFrame(id, code, std::span(&data, 1)), {id}};
}

}  // namespace

Request readStateRequest(std::uint8_t id) { return single(id, p::cmdReadState, 0x00); }
Request readVersionRequest(std::uint8_t id) { return single(id, p::cmdReadVersion, 0x00); }

Request requestFor(const Options& o)
{
    switch (o.command) {
    case Command::ReadState: return readStateRequest(o.id);
    case Command::ReadVersion: return readVersionRequest(o.id);
    case Command::RelaysOn: return single(o.id, p::cmdRelaysOn, o.outputMask);
    case Command::RelaysOff: return single(o.id, p::cmdRelaysOff, o.outputMask);
    case Command::SetId: {
        Request r = single(o.id, p::cmdSetId, o.newId);
        if (o.newId != o.id) r.answeringIds.push_back(o.newId);
        return r;
    }
    case Command::SetBaud: return single(o.id, p::cmdSetBaudrate, o.baudIndex);
    case Command::Send: {
        auto frame = rawFrame(o.sendBytes).value_or(std::vector<std::uint8_t>{});
        const std::uint8_t id = frame.size() > 1 ? frame[1] : 0;
        return {std::move(frame), {id}};
    }
    case Command::Scan:
    case Command::Watch: break;
    }
    return {};
}

std::optional<std::vector<std::uint8_t>> rawFrame(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= p::kMinFrameLength && p::hasFrameBounds(bytes))
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    if (bytes.size() < 2 || bytes.size() - 2 > 255) return std::nullopt;
    return p::buildFrame(bytes[0], bytes[1], bytes.subspan(2));
}

std::span<const std::uint8_t> replyData(std::span<const std::uint8_t> reply)
{
    return reply.subspan(4, reply.size() - p::kFrameOverhead);
}

}  // namespace kestrova::cli
