#pragma once
// What each command sends: request frames built by the codec, and the fields
// of a reply (protocol/board_data.h tells what its data means). Pure.
#include "options.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrova::cli {

struct Request {
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> answeringIds;  // the IDs whose reply counts
};

// The request of a single-exchange command (everything but scan and watch,
// which send read-version and read-state requests).
Request requestFor(const Options& options);
Request readStateRequest(std::uint8_t id);
Request readVersionRequest(std::uint8_t id);

// send's bytes as they go on the wire: bytes that start 68 and end 16 (six or
// more) are a whole frame and go as they are; anything else is a body
// (ID CODE DATA...) completed by the codec. Nothing for a body of more than
// 255 data bytes.
std::optional<std::vector<std::uint8_t>> rawFrame(std::span<const std::uint8_t> bytes);

// Fields of a well-formed reply.
inline std::uint8_t replyId(std::span<const std::uint8_t> reply) { return reply[1]; }
inline std::uint8_t replyStatus(std::span<const std::uint8_t> reply) { return reply[2]; }
std::span<const std::uint8_t> replyData(std::span<const std::uint8_t> reply);

}  // namespace kestrova::cli
