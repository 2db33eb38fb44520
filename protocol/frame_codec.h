#pragma once
// The board's frame: 68 ID CODE LEN DATA... XOR 16. Pure functions over bytes;
// nothing here touches a link or a window.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrova::protocol {

inline constexpr std::uint8_t kFrameStart = 0x68;
inline constexpr std::uint8_t kFrameEnd = 0x16;
inline constexpr std::size_t kMinFrameLength = 6;      // LEN 0
inline constexpr std::size_t kFrameOverhead = 6;       // start, ID, code, LEN, checksum, end
inline constexpr std::size_t kRequestLength = 7;       // every request carries one data byte

// XOR of the bytes, no seed.
std::uint8_t xorChecksum(std::span<const std::uint8_t> bytes);

// Completes a frame laid out at offsets 1..n-1 of a buffer of n + 2 bytes:
// checksum at n, end byte at n + 1, start byte at 0.
void completeFrame(std::span<std::uint8_t> frame, std::size_t checksumOffset);

// A whole request frame: 68 id code len data... xor 16.
std::vector<std::uint8_t> buildFrame(std::uint8_t id, std::uint8_t code, std::span<const std::uint8_t> data);

// The rules of a frame, each on its own so a peer can tell which one a frame
// breaks. Each is false for a frame too short to be judged by it.
bool hasFrameBounds(std::span<const std::uint8_t> bytes);      // starts 68 and ends 16
bool checksumHolds(std::span<const std::uint8_t> bytes);       // XOR of ID..checksum is 0
bool lengthFieldMatches(std::span<const std::uint8_t> bytes);  // LEN + 6 equals the length

// The five rules of a well-formed reply: at least 6 bytes, starts 68, ends 16,
// XOR of ID..checksum is 0, LEN + 6 equals the length. The console's judgment,
// the fuzzers and board-sim's checks all ask this one function.
bool isWellFormedReply(std::span<const std::uint8_t> bytes);

// "68 01 A7 01 00 A7 16": upper-case pairs, one space between, none at the ends.
std::string hexText(std::span<const std::uint8_t> bytes);

// "0D 0A ": every byte followed by one space, the last included.
std::string hexDump(std::span<const std::uint8_t> bytes);

}  // namespace kestrova::protocol
