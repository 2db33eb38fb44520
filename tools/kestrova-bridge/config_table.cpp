/*
 * Turns the nodes of a parsed toml++ table into checked C++ values. An accessor looks its key up,
 * returns nothing when it is absent so that the caller's default stands, and otherwise checks the
 * type before unwrapping the value. Errors leave as a thrown ConfigFailure with file, line, key
 * path and message, so reading stops at the first one. A ConfigTable only refers to the toml table
 * and the shared ConfigReading, and both must outlive it.
 */
#include "tools/kestrova-bridge/config_table.h"

#include "tools/board-client/user_text.h"

namespace kestrova::bridge {

namespace {

int lineOfNode(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Stands in for an absent table, so its reader fills in the defaults.
const toml::table& emptyTable()
{
    // Static because ConfigTable keeps a reference to it: a local table would be gone before the
    // reader ran. It was never parsed, so its line is 0, which ConfigError takes as not tied to a
    // line.
    static const toml::table empty;
    return empty;
}

}  // namespace

ConfigTable::ConfigTable(const toml::table& table, std::string path, ConfigReading& reading)
    : table_(table), path_(std::move(path)), reading_(reading)
{
}

void ConfigTable::allow(std::initializer_list<std::string_view> keys) const
{
    for (auto&& [key, node] : table_) {
        bool known = false;
        for (std::string_view k : keys) known = known || key.str() == k;
        if (!known) fail(key.str(), "unknown key");
    }
}

std::optional<std::string> ConfigTable::text(std::string_view key) const
{
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    if (!node->is_string()) fail(key, "must be a string");
    return node->value<std::string>();
}

std::optional<std::int64_t> ConfigTable::number(std::string_view key, std::int64_t min, std::int64_t max) const
{
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    if (!node->is_integer()) fail(key, "must be a whole number");
    // An integer node always yields a value here, so the dereference relies on the check above.
    // Both limits are inclusive.
    const std::int64_t value = *node->value<std::int64_t>();
    const client::NumberRule rule{min, max};
    if (value < min || value > max) fail(key, rule.phrase());
    return value;
}

std::optional<bool> ConfigTable::flag(std::string_view key) const
{
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    if (!node->is_boolean()) fail(key, "must be true or false");
    return node->value<bool>();
}

std::optional<std::vector<std::string>> ConfigTable::texts(std::string_view key) const
{
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    const toml::array* array = node->as_array();
    if (!array) fail(key, "must be a list of strings");
    std::vector<std::string> out;
    for (const toml::node& item : *array) {
        // One wrong item fails the whole list, at the list's line rather than the item's. An empty
        // list passes as an empty vector, distinct from the nullopt of an absent key.
        if (!item.is_string()) fail(key, "must be a list of strings");
        out.push_back(*item.value<std::string>());
    }
    return out;
}

std::optional<std::int64_t> ConfigTable::wholeNumber(std::string_view key, const std::string& message) const
{
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    // Only an integer: converting a float would overflow on 1e300.
    const auto value = node->value_exact<std::int64_t>();
    if (!value) fail(key, message);
    return value;
}

std::optional<std::vector<std::int64_t>> ConfigTable::wholeNumbers(std::string_view key, const std::string& message) const
{
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    const toml::array* array = node->as_array();
    if (!array) fail(key, message);
    std::vector<std::int64_t> out;
    for (const toml::node& item : *array) {
        const auto value = item.value_exact<std::int64_t>();
        if (!value) fail(key, message);
        out.push_back(*value);
    }
    return out;
}

int ConfigTable::lineOf(std::string_view key) const
{
    const toml::node* node = table_.get(key);
    return node ? lineOfNode(*node) : lineOfNode(table_);
}

void ConfigTable::fail(std::string_view key, const std::string& message) const
{
    throw ConfigFailure{{reading_.file, lineOf(key), keyPath(key), message}};
}

void ConfigTable::failHere(const std::string& message) const
{
    throw ConfigFailure{{reading_.file, lineOfNode(table_), path_, message}};
}

std::string ConfigTable::keyPath(std::string_view key) const
{
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const toml::table& ConfigTable::tableAt(std::string_view key) const
{
    const toml::node* node = table_.get(key);
    if (!node) return emptyTable();
    if (!node->is_table()) fail(key, "must be a table ([" + keyPath(key) + "])");
    return *node->as_table();
}

std::vector<const toml::table*> ConfigTable::tablesAt(std::string_view key) const
{
    std::vector<const toml::table*> out;
    const toml::node* node = table_.get(key);
    if (!node) return out;
    const toml::array* array = node->as_array();
    // toml++ does not count an empty array as an array of tables, so key = [] fails here, while an
    // inline list such as [{id = 1}] passes. The check also keeps as_table below from yielding
    // null.
    if (!array || !array->is_array_of_tables()) fail(key, "must be a list of tables ([[" + keyPath(key) + "]])");
    for (const toml::node& item : *array) out.push_back(item.as_table());
    return out;
}

}  // namespace kestrova::bridge
