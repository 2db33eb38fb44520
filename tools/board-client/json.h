#pragma once
// A JSON object written by hand, fields in the order they are added, on one line.
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::client {

// text as a JSON string, quotes included; control characters escaped.
std::string jsonString(std::string_view text);

class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& number(std::string_view key, long long value);
    JsonObject& boolean(std::string_view key, bool value);
    JsonObject& null(std::string_view key);
    JsonObject& object(std::string_view key, const JsonObject& value);
    JsonObject& numbers(std::string_view key, const std::vector<int>& values);
    JsonObject& texts(std::string_view key, const std::vector<std::string>& values);
    JsonObject& objects(std::string_view key, const std::vector<JsonObject>& values);

    std::string str() const { return "{" + body_ + "}"; }

private:
    JsonObject& raw(std::string_view key, const std::string& json);
    std::string body_;
};

}  // namespace kestrova::client
