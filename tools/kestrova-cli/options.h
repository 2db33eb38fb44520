#pragma once
// The command line of kestrova-cli, parsed into what to run. Pure: nothing here
// opens, resolves or prints anything.
#include "tools/board-client/link_targets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrova::cli {

inline constexpr int kDefaultTimeoutMs = 1000;
inline constexpr int kDefaultScanTimeoutMs = 200;
inline constexpr int kDefaultWatchEveryMs = 250;
inline constexpr int kHighestBoardId = 254;

enum class Command { ReadState, ReadVersion, RelaysOn, RelaysOff, SetId, SetBaud, Scan, Watch, Send };

struct Options {
    std::variant<client::TcpTarget, client::SerialTarget> link;
    std::uint8_t id = 1;
    bool idGiven = false;
    std::optional<int> timeoutMs;  // as given; see effectiveTimeoutMs()
    bool json = false;

    Command command = Command::ReadState;
    std::uint8_t outputMask = 0;   // relays-on / relays-off: bit n = output n
    std::uint8_t newId = 0;        // set-id
    std::uint32_t baud = 0;        // set-baud: the rate ...
    std::uint8_t baudIndex = 0;    // ... and its data byte
    std::uint8_t scanFirst = 1;    // scan
    std::uint8_t scanLast = kHighestBoardId;
    int everyMs = kDefaultWatchEveryMs;  // watch
    std::optional<unsigned> count;       // watch: reads to make; none = until Ctrl+C
    std::vector<std::uint8_t> sendBytes;  // send: the bytes as written

    int effectiveTimeoutMs() const;
};

struct ParseResult {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    Options options;   // Kind::Run
    std::string text;  // Help: the help text; UsageError: what is wrong (one line)
    std::string hint;  // UsageError: the --help to try
};

// args: the arguments after the program name.
ParseResult parseCommandLine(const std::vector<std::string>& args);

// The command as it is typed ("read-state").
const char* commandName(Command command);

// True when host is a dotted IPv4 address or a well-formed host name.
bool isHostText(const std::string& host);

// The bytes of hex text: pairs of hex digits, spaces between bytes optional
// within one argument ("01A700", "01 A7 00"); false on anything else.
bool parseHexBytes(const std::string& text, std::vector<std::uint8_t>& out);

}  // namespace kestrova::cli
