#pragma once
// A request as the exchange sends it, and the fields of the reply it gets
// (protocol/board_data.h tells what a reply's data means). Pure.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrova::client {

struct Request {
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> answeringIds;  // the IDs whose reply counts
};

// A frame of one data byte to id, answered by id.
Request requestOf(std::uint8_t id, std::uint8_t code, std::uint8_t data);
Request readStateRequest(std::uint8_t id);
Request readVersionRequest(std::uint8_t id);

// Bytes as they go on the wire: bytes that start 68 and end 16 (six or more)
// are a whole frame and go as they are; anything else is a body (ID CODE
// DATA...) completed by the codec. Nothing for a body of more than 255 data
// bytes.
std::optional<std::vector<std::uint8_t>> rawFrame(std::span<const std::uint8_t> bytes);

// Fields of a well-formed reply.
inline std::uint8_t replyId(std::span<const std::uint8_t> reply) { return reply[1]; }
inline std::uint8_t replyStatus(std::span<const std::uint8_t> reply) { return reply[2]; }
std::span<const std::uint8_t> replyData(std::span<const std::uint8_t> reply);

}  // namespace kestrova::client
