/*
 * Builds outgoing frames through the codec, or passes on bytes already framed, and cuts the data
 * out of replies.
 */
#include "tools/board-client/request.h"

#include "protocol/command_codes.h"
#include "protocol/frame_codec.h"

namespace kestrova::client {

namespace p = kestrova::protocol;

Request requestOf(std::uint8_t id, std::uint8_t code, std::uint8_t data)
{
    return {p::buildFrame(id, code, std::span(&data, 1)), {id}};
}

Request readStateRequest(std::uint8_t id) { return requestOf(id, p::cmdReadState, 0x00); }
Request readVersionRequest(std::uint8_t id) { return requestOf(id, p::cmdReadVersion, 0x00); }

std::optional<std::vector<std::uint8_t>> rawFrame(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= p::kMinFrameLength && p::hasFrameBounds(bytes))
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    // At least ID and CODE are needed, so 2 to 257 bytes are accepted; three bytes make a frame
    // with one data byte.
    if (bytes.size() < 2 || bytes.size() - 2 > 255) return std::nullopt;
    return p::buildFrame(bytes[0], bytes[1], bytes.subspan(2));
}

std::span<const std::uint8_t> replyData(std::span<const std::uint8_t> reply)
{
    // The reply must hold at least kFrameOverhead bytes, or the unsigned subtraction wraps.
    return reply.subspan(4, reply.size() - p::kFrameOverhead);
}

}  // namespace kestrova::client
