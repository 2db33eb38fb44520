#pragma once
// A field read back from a one-line JSON object written by a kestrova-bridge
// (client::JsonObject's form: "key":value, no spaces). Not a JSON parser:
// the first field of that name wins, nested or not. Pure.
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::bridge {

// The text of "key":"..." with \" \\ \/ and \u00XX undone.
std::optional<std::string> jsonText(std::string_view json, std::string_view key);
// The whole number of "key":123.
std::optional<long long> jsonNumber(std::string_view json, std::string_view key);

}  // namespace kestrova::bridge
