#pragma once
// One table of the bridge's configuration as its reader sees it: the keys it
// may hold, typed values within their limits, the tables under it, and
// failures that name the file, line and key. Every table of the file is read
// the same way, by a function of the form
//
//     Settings readSettings(const ConfigTable& table)
//     {
//         table.allow({"key", ...});   // first: the keys this table may hold
//         Settings s;
//         if (auto v = table.number("key", 1, 10)) s.key = *v;
//         s.children = table.tables("child", readChild);  // [[this.child]]
//         return s;
//     }
//
// so a new table is one such function and one line in its parent's reader.
#include "tools/kestrova-bridge/config.h"

#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::bridge {

// Thrown by a reader, caught where parsing began.
struct ConfigFailure {
    ConfigError error;
};

// What the readers share while one file is read: its name, the names seen so
// far (unique across the file) and the files it names, which resolveFiles
// checks once parsing is done.
struct ConfigReading {
    std::string file;
    std::set<std::string> linkNames;
    std::set<std::string> boardNames;
    std::map<std::string, int, std::less<>> ruleNames;      // and the line of each
    std::map<std::string, int, std::less<>> scheduleNames;
    std::vector<NamedFile> files;
};

class ConfigTable {
public:
    // path: the key's path in messages ("link[1].board[0]"); empty at the top.
    ConfigTable(const toml::table& table, std::string path, ConfigReading& reading);

    // Refuses the first key not among keys ("unknown key").
    void allow(std::initializer_list<std::string_view> keys) const;

    // A value, or nothing when the key is absent; a value of the wrong type
    // or out of its limits fails.
    std::optional<std::string> text(std::string_view key) const;
    std::optional<std::int64_t> number(std::string_view key, std::int64_t min, std::int64_t max) const;
    std::optional<bool> flag(std::string_view key) const;
    // A list of strings (["mon", "tue"]); fails on any other type.
    std::optional<std::vector<std::string>> texts(std::string_view key) const;
    // A whole number as TOML gave it, unchecked: for values with rules of
    // their own (a baud rate). Fails on any other type.
    std::optional<std::int64_t> wholeNumber(std::string_view key, const std::string& message) const;
    // A list of whole numbers, unchecked; fails with message on anything else.
    std::optional<std::vector<std::int64_t>> wholeNumbers(std::string_view key, const std::string& message) const;

    // A table ([key]) read by read, or read on an empty table when absent
    // (the defaults).
    template <typename Reader>
    auto table(std::string_view key, Reader read) const -> decltype(read(std::declval<const ConfigTable&>()))
    {
        return read(ConfigTable(tableAt(key), keyPath(key), reading_));
    }
    // A list of tables ([[key]]), each read by read; empty when absent.
    template <typename Reader>
    auto tables(std::string_view key, Reader read) const
        -> std::vector<decltype(read(std::declval<const ConfigTable&>()))>
    {
        std::vector<decltype(read(std::declval<const ConfigTable&>()))> out;
        const auto items = tablesAt(key);
        for (std::size_t n = 0; n < items.size(); ++n)
            out.push_back(read(ConfigTable(*items[n], keyPath(key) + "[" + std::to_string(n) + "]", reading_)));
        return out;
    }

    bool has(std::string_view key) const { return table_.get(key) != nullptr; }
    int lineOf(std::string_view key) const;

    // Fails at key's line (the table's when key is absent), naming the key.
    [[noreturn]] void fail(std::string_view key, const std::string& message) const;
    // Fails at the table's own line, naming the table.
    [[noreturn]] void failHere(const std::string& message) const;

    std::string keyPath(std::string_view key) const;
    ConfigReading& reading() const { return reading_; }

private:
    const toml::table& tableAt(std::string_view key) const;
    std::vector<const toml::table*> tablesAt(std::string_view key) const;

    const toml::table& table_;
    std::string path_;
    ConfigReading& reading_;
};

}  // namespace kestrova::bridge
