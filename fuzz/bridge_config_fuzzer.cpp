// The bridge's configuration loader (tools/kestrova-bridge/config.h) on any
// text: it never fails but with a ConfigError, and whatever it accepts keeps
// the rules the rest of the bridge relies on.
//
// Input: the file's text. Parsing touches no file (the password and
// certificate files are read by resolveFiles, which is not fuzzed).
// Checks: an error names the file and a message; an accepted file has at
// least one link, every link a target and at least one board, every ID 0 to
// 254 and unique on its link, every name plain and unique in the file, every
// number within its range.
#include "tools/kestrova-bridge/config.h"
#include "fuzz_check.h"

#include <cstdint>
#include <set>
#include <string_view>

using namespace kestrova::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConfigResult result = parseConfig(text, "fuzz.toml", "host");
    if (const auto* error = std::get_if<ConfigError>(&result)) {
        FUZZ_CHECK(error->file == "fuzz.toml" && !error->message.empty(), "an error says where and what");
        FUZZ_CHECK(error->text().starts_with("fuzz.toml"), "an error's text starts with the file");
        return 0;
    }
    const Config& c = std::get<Config>(result);
    FUZZ_CHECK(!c.links.empty(), "an accepted file has a link");
    FUZZ_CHECK(c.mqtt.password.empty(), "parsing reads no password file");
    FUZZ_CHECK(c.mqtt.port >= 1 && c.mqtt.port <= 65535, "port in range");
    FUZZ_CHECK(c.mqtt.keepaliveS >= 5 && c.mqtt.keepaliveS <= 3600, "keep-alive in range");
    FUZZ_CHECK(!c.mqtt.clientId.empty() && !c.mqtt.host.empty(), "a client ID and a host");
    for (const std::string& topic : {c.mqtt.baseTopic, c.mqtt.discoveryPrefix})
        FUZZ_CHECK(!topic.empty() && topic.find_first_of("+#") == std::string::npos, "topic prefixes without wildcards");
    std::set<std::string> names;
    for (const LinkSettings& link : c.links) {
        FUZZ_CHECK(isPlainName(link.name), "a plain link name");
        FUZZ_CHECK(!link.boards.empty(), "a link has boards");
        FUZZ_CHECK(link.pollMs >= 10 && link.timeoutMs >= 10, "poll and time-out in range");
        FUZZ_CHECK(link.offlinePollMaxMs >= 1000, "the longest wait for an offline board in range");
        std::set<int> ids;
        for (const BoardSettings& b : link.boards) {
            FUZZ_CHECK(b.id <= 254, "ID in range");
            FUZZ_CHECK(ids.insert(b.id).second, "an ID once per link");
            FUZZ_CHECK(isPlainName(b.name) && names.insert(b.name).second, "board names plain and unique");
            FUZZ_CHECK(b.offlineAfter >= 1, "offline_after in range");
        }
    }
    return 0;
}
