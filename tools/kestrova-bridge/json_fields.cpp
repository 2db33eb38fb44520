/*
 * Pulls single fields out of one-line JSON text by searching for the quoted key and its colon.
 * Both readers start from valueAt(): jsonText() then undoes escapes up to the closing quote,
 * jsonNumber() reads a whole number, and either returns nullopt when it finds no value it can
 * read.
 */
#include "tools/kestrova-bridge/json_fields.h"

#include <charconv>

namespace kestrova::bridge {

namespace {

// Where the value of "key": starts, or npos.
std::size_t valueAt(std::string_view json, std::string_view key)
{
    // The quotes keep "host" from matching "hostname", and an escaped \"host\": inside a text does
    // not match either, as a backslash stands before its closing quote.
    const std::string marker = "\"" + std::string(key) + "\":";
    const std::size_t at = json.find(marker);
    return at == std::string_view::npos ? at : at + marker.size();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> jsonText(std::string_view json, std::string_view key)
{
    std::size_t i = valueAt(json, key);
    if (i == std::string_view::npos || i >= json.size() || json[i] != '"') return std::nullopt;
    std::string text;
    for (++i; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') return text;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i >= json.size()) break;
        switch (json[i]) {
        case '"': case '\\': case '/': text += json[i]; break;
        case 'u': {
            if (i + 4 >= json.size()) return std::nullopt;
            int value = 0;
            for (int k = 1; k <= 4; ++k) {
                const int digit = hexValue(json[i + k]);
                if (digit < 0) return std::nullopt;
                value = value * 16 + digit;
            }
            if (value > 0x7F) return std::nullopt;  // the writer escapes control characters only
            text += static_cast<char>(value);
            // Leaves i on the last digit; the loop's own ++i steps past it.
            i += 4;
            break;
        }
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<long long> jsonNumber(std::string_view json, std::string_view key)
{
    const std::size_t i = valueAt(json, key);
    if (i == std::string_view::npos) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(json.data() + i, json.data() + json.size(), value);
    // Reading stops at the first character that is no digit, so 4242,"version" gives 4242; a
    // number too large for long long gives nullopt.
    if (error != std::errc() || end == json.data() + i) return std::nullopt;
    return value;
}

}  // namespace kestrova::bridge
