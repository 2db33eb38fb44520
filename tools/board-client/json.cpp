/*
 * Builds JSON text by appending. Each public adder turns its value into JSON and passes it to
 * raw(), which joins it to body_; str() adds the braces. Adders return the object so calls can be
 * chained.
 */
#include "tools/board-client/json.h"

#include <cstdio>

namespace kestrova::client {

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// json is inserted as it stands, so it must already be valid JSON. Keys are escaped but not
// compared: adding one twice writes it twice.
JsonObject& JsonObject::raw(std::string_view key, const std::string& json)
{
    if (!body_.empty()) body_ += ',';
    body_ += jsonString(key) + ':' + json;
    return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::string_view value) { return raw(key, jsonString(value)); }
JsonObject& JsonObject::number(std::string_view key, long long value) { return raw(key, std::to_string(value)); }
JsonObject& JsonObject::boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
JsonObject& JsonObject::null(std::string_view key) { return raw(key, "null"); }
// Copies value's text as it is now; fields added to value later don't appear here.
JsonObject& JsonObject::object(std::string_view key, const JsonObject& value) { return raw(key, value.str()); }

JsonObject& JsonObject::numbers(std::string_view key, const std::vector<int>& values)
{
    std::string list;
    for (int v : values) list += (list.empty() ? "" : ",") + std::to_string(v);
    return raw(key, "[" + list + "]");
}

JsonObject& JsonObject::texts(std::string_view key, const std::vector<std::string>& values)
{
    std::string list;
    // Even an empty string adds its two quotes, so an empty list means the first element. No
    // values give "[]".
    for (const std::string& v : values) list += (list.empty() ? "" : ",") + jsonString(v);
    return raw(key, "[" + list + "]");
}

JsonObject& JsonObject::objects(std::string_view key, const std::vector<JsonObject>& values)
{
    std::string list;
    for (const JsonObject& v : values) list += (list.empty() ? "" : ",") + v.str();
    return raw(key, "[" + list + "]");
}

}  // namespace kestrova::client
