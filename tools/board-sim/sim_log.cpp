/*
 * Writes the log lines to standard output and turns byte runs into hex text short enough for one
 * line.
 */
#include "tools/board-sim/sim_log.h"

#include "protocol/frame_codec.h"

#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace kestrova::boardsim {

namespace {

constexpr std::size_t kFullHexLimit = 300;  // more than the longest frame
// A run of 300 bytes is shown whole; one of 301 shows 32 bytes and then "... (301 bytes)".
constexpr std::size_t kShownOfLong = 32;

void writeLine(std::string_view text)
{
    // Written by length, as a string_view need not end in a null character.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

void SimLog::event(std::string_view text)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char stamp[32];
    // The division cuts microseconds down to milliseconds and does not round: 261999 is shown as
    // 261, so the field never reaches 1000.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    writeLine(std::string(stamp) + std::string(text));
}

void SimLog::plain(std::string_view text)
{
    writeLine(text);
}

std::string hexForLog(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() <= kFullHexLimit) return protocol::hexText(bytes);
    return protocol::hexText(bytes.first(kShownOfLong)) + " ... (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace kestrova::boardsim
