/*
 * Turns one command outcome into a line of JSON whose keys are the same whatever is known: a
 * missing relay, reason or state becomes null instead of being left out. The outcome's name, the
 * source text, the time and the id are made by small functions that keep no state between calls.
 */
#include "tools/kestrova-bridge/audit.h"

#include "tools/board-client/json.h"

#include <cstdio>
#include <ctime>

namespace kestrova::bridge {

namespace {

using client::JsonObject;

JsonObject& onOffOrNull(JsonObject& json, std::string_view key, std::optional<bool> value)
{
    return value ? json.text(key, *value ? "ON" : "OFF") : json.null(key);
}

}  // namespace

std::string_view outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Refused: return "refused";
    case Outcome::Dropped: return "dropped";
    case Outcome::Timeout: return "timeout";
    case Outcome::Error: return "error";
    }
    // Reached only by a value outside the enumerators.
    return "error";
}

std::string CommandSource::text() const
{
    switch (kind) {
    // Only an MQTT source drops its colon with an empty name; an unnamed rule would read "rule:"
    // with nothing after it.
    case Kind::Mqtt: return name.empty() ? "mqtt" : "mqtt:" + name;
    case Kind::External: return "external";
    case Kind::Rule: return "rule:" + name;
    case Kind::Schedule: return "schedule:" + name;
    case Kind::Pulse: return "pulse";
    case Kind::MaxOn: return "max_on";
    case Kind::OnReturn: return "on_return";
    case Kind::Interlock: return "interlock";
    }
    return "external";
}

std::string AuditRecord::json() const
{
    JsonObject json;
    json.text("time", utcMilliseconds(time)).text("board", board);
    if (relay) json.number("relay", *relay);
    else json.null("relay");
    onOffOrNull(json, "asked", asked).text("result", outcomeName(result));
    if (reason) json.text("reason", *reason);
    else json.null("reason");
    onOffOrNull(json, "before", before);
    onOffOrNull(json, "after", after);
    return json.text("source", source.text()).text("id", id).str();
}

std::string utcMilliseconds(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Division truncates towards zero, so a time before 1970 needs a step down: -1 ms gives second
    // -1 and fraction 999, which prints as 1969-12-31T23:59:59.999Z.
    const auto whole = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int fraction = static_cast<int>((ms % 1000 + 1000) % 1000);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return text;
}

std::string idText(std::string_view data)
{
    constexpr std::size_t kLongest = 128;
    std::string out;
    for (std::size_t i = 0; i < data.size() && i < kLongest; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        // The backslash is escaped too, as \x5C, so an escape in the result cannot be confused
        // with the same characters in the data.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    // The limit counts bytes read, so the text can reach 512 characters before the dots.
    return data.size() > kLongest ? out + "..." : out;
}

}  // namespace kestrova::bridge
