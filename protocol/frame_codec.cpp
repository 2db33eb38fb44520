/*
 * Builds, checks and prints frames: start byte, ID, code, data length, data, XOR checksum, end
 * byte. Each check guards the sizes it reads, so it can be used alone, and isWellFormedReply
 * requires them all.
 */
#include "protocol/frame_codec.h"

namespace kestrova::protocol {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

void appendPair(std::string& out, std::uint8_t b)
{
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
}
}  // namespace

std::uint8_t xorChecksum(std::span<const std::uint8_t> bytes)
{
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum ^= b;
    return sum;
}

void completeFrame(std::span<std::uint8_t> frame, std::size_t checksumOffset)
{
    // The start byte is outside the sum, so it can be set last. checksumOffset must be at least 1
    // and leave room for the end byte.
    frame[checksumOffset] = xorChecksum(frame.subspan(1, checksumOffset - 1));
    frame[checksumOffset + 1] = kFrameEnd;
    frame[0] = kFrameStart;
}

std::vector<std::uint8_t> buildFrame(std::uint8_t id, std::uint8_t code, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> frame(data.size() + kFrameOverhead);
    frame[1] = id;
    frame[2] = code;
    frame[3] = static_cast<std::uint8_t>(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) frame[4 + i] = data[i];
    // One data byte puts the checksum at index 5 and the end byte at 6, seven bytes in all.
    completeFrame(frame, 4 + data.size());
    return frame;
}

bool hasFrameBounds(std::span<const std::uint8_t> bytes)
{
    return !bytes.empty() && bytes.front() == kFrameStart && bytes.back() == kFrameEnd;
}

bool checksumHolds(std::span<const std::uint8_t> bytes)
{
    // The span drops the first and last bytes but keeps the checksum, which cancels the sum of the
    // rest: 01 A7 01 00 A7 gives 0.
    return bytes.size() >= 2 && xorChecksum(bytes.subspan(1, bytes.size() - 2)) == 0;
}

bool lengthFieldMatches(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && bytes[3] + kFrameOverhead == bytes.size();
}

bool isWellFormedReply(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kMinFrameLength && hasFrameBounds(bytes) && checksumHolds(bytes) &&
           lengthFieldMatches(bytes);
}

std::string hexText(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Separates pairs without a trailing space, unlike hexDump, which puts one after each
        // pair.
        if (i) out.push_back(' ');
        appendPair(out, bytes[i]);
    }
    return out;
}

std::string hexDump(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        appendPair(out, b);
        out.push_back(' ');
    }
    return out;
}

}  // namespace kestrova::protocol
