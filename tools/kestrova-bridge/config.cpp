#include "tools/kestrova-bridge/config.h"

#include "platform/serial/com_port_names.h"
#include "protocol/board_data.h"
#include "tools/board-client/host_text.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include <unistd.h>

namespace kestrova::bridge {

namespace {

// Thrown inside the loader only, caught in parseConfig.
struct Failure {
    ConfigError error;
};

constexpr std::size_t kLargestConfig = 1 << 20;
constexpr std::size_t kLongestPasswordFile = 4096;

int lineOf(const toml::node& node)
{
    return static_cast<int>(node.source().begin.line);
}

// One table of the file, its keys checked against those it may hold.
class Section {
public:
    Section(const toml::table& table, std::string path, const std::string& file)
        : table_(table), path_(std::move(path)), file_(file)
    {
    }

    void allow(std::initializer_list<std::string_view> keys)
    {
        for (auto&& [key, node] : table_) {
            bool known = false;
            for (std::string_view k : keys) known = known || key.str() == k;
            if (!known) fail(node, keyPath(key.str()), "unknown key");
        }
    }

    [[noreturn]] void fail(const toml::node& node, const std::string& key, const std::string& message) const
    {
        throw Failure{{file_, lineOf(node), key, message}};
    }
    [[noreturn]] void failHere(const std::string& message) const
    {
        throw Failure{{file_, static_cast<int>(table_.source().begin.line), path_, message}};
    }

    std::string keyPath(std::string_view key) const { return path_.empty() ? std::string(key) : path_ + "." + std::string(key); }

    const toml::node* find(std::string_view key) const { return table_.get(key); }

    std::optional<std::string> text(std::string_view key) const
    {
        const toml::node* node = find(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) fail(*node, keyPath(key), "must be a string");
        return node->value<std::string>();
    }

    std::optional<std::int64_t> number(std::string_view key, std::int64_t min, std::int64_t max) const
    {
        const toml::node* node = find(key);
        if (!node) return std::nullopt;
        if (!node->is_integer()) fail(*node, keyPath(key), "must be a whole number");
        const std::int64_t value = *node->value<std::int64_t>();
        if (value < min || value > max)
            fail(*node, keyPath(key), "must be from " + std::to_string(min) + " to " + std::to_string(max));
        return value;
    }

    std::optional<bool> flag(std::string_view key) const
    {
        const toml::node* node = find(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean()) fail(*node, keyPath(key), "must be true or false");
        return node->value<bool>();
    }

    // A list of tables ([[name]]); empty when the key is absent.
    std::vector<const toml::table*> tables(std::string_view key) const
    {
        std::vector<const toml::table*> out;
        const toml::node* node = find(key);
        if (!node) return out;
        const toml::array* array = node->as_array();
        if (!array || !array->is_array_of_tables())
            fail(*node, keyPath(key), "must be a list of tables ([[" + keyPath(key) + "]])");
        for (const toml::node& item : *array) out.push_back(item.as_table());
        return out;
    }

    const toml::table& table() const { return table_; }

private:
    const toml::table& table_;
    std::string path_;
    const std::string& file_;
};

// A topic prefix: levels without wildcards, none empty, not a $ topic.
bool isTopicPrefix(const std::string& topic)
{
    if (topic.empty() || topic.size() > 200 || topic.front() == '/' || topic.back() == '/' || topic.front() == '$')
        return false;
    if (topic.find("//") != std::string::npos) return false;
    for (char c : topic)
        if (c == '+' || c == '#' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// At most limit bytes: a file named by mistake (/dev/zero, a disk image)
// must not fill the memory.
std::optional<std::string> readFile(const std::string& path, std::size_t limit, std::string& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) {
        reason = "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    return text;
}

void requireReadable(const Section& s, std::string_view key, const std::string& path)
{
    if (::access(path.c_str(), R_OK) != 0)
        s.fail(*s.find(key), s.keyPath(key), "cannot read " + path + ": " + std::strerror(errno));
}

MqttSettings readMqtt(const Section& s)
{
    MqttSettings m;
    if (auto v = s.text("host")) {
        if (v->empty()) s.fail(*s.find("host"), "mqtt.host", "must not be empty");
        m.host = *v;
    }
    if (auto v = s.text("client_id")) {
        if (v->empty() || v->size() > 128) s.fail(*s.find("client_id"), "mqtt.client_id", "must hold 1 to 128 bytes");
        m.clientId = *v;
    }
    if (auto v = s.text("username")) m.username = *v;
    if (auto v = s.text("password_file")) m.passwordFile = *v;
    if (auto v = s.text("ca_file")) m.caFile = *v;
    if (auto v = s.text("cert_file")) m.certFile = *v;
    if (auto v = s.text("key_file")) m.keyFile = *v;
    if (auto v = s.number("keepalive_s", 5, 3600)) m.keepaliveS = static_cast<int>(*v);
    if (auto v = s.flag("discovery")) m.discovery = *v;
    for (auto [key, target] : {std::pair{"base_topic", &m.baseTopic}, std::pair{"discovery_prefix", &m.discoveryPrefix}}) {
        if (auto v = s.text(key)) {
            if (!isTopicPrefix(*v))
                s.fail(*s.find(key), s.keyPath(key),
                       "must be topic levels without + or #, none empty, not starting with $ or /");
            *target = *v;
        }
    }
    m.port = m.tls() ? 8883 : 1883;
    if (auto v = s.number("port", 1, 65535)) m.port = static_cast<int>(*v);

    if (!m.passwordFile.empty() && m.username.empty())
        s.fail(*s.find("password_file"), "mqtt.password_file", "needs mqtt.username");
    if (m.certFile.empty() != m.keyFile.empty()) {
        const char* given = m.certFile.empty() ? "key_file" : "cert_file";
        s.fail(*s.find(given), s.keyPath(given), "needs both mqtt.cert_file and mqtt.key_file");
    }
    if (!m.certFile.empty() && !m.tls())
        s.fail(*s.find("cert_file"), "mqtt.cert_file", "needs mqtt.ca_file (a client certificate is for TLS)");
    for (auto [key, path] : {std::pair{"ca_file", &m.caFile}, std::pair{"cert_file", &m.certFile},
                             std::pair{"key_file", &m.keyFile}})
        if (!path->empty()) requireReadable(s, key, *path);
    if (!m.passwordFile.empty()) {
        std::string reason;
        auto text = readFile(m.passwordFile, kLongestPasswordFile, reason);
        if (!text) s.fail(*s.find("password_file"), "mqtt.password_file", reason);
        // The first line, without its line end.
        text->erase(std::min(text->find('\n'), text->size()));
        if (!text->empty() && text->back() == '\r') text->pop_back();
        if (text->empty()) s.fail(*s.find("password_file"), "mqtt.password_file", m.passwordFile + " is empty");
        m.password = std::move(*text);
    }
    return m;
}

// The first line with a byte above 0x7F, or 0. toml++ 3.3 reaches code it
// takes for unreachable on many characters other than ASCII outside strings,
// and in comments too (a fuzzed "# \uFEDF" line), so the whole file is held
// to ASCII; a string gives other characters as \u escapes.
int lineOfFirstNonAscii(std::string_view text)
{
    int line = 1;
    for (char c : text) {
        if (c == '\n') ++line;
        if (static_cast<unsigned char>(c) > 0x7F) return line;
    }
    return 0;
}

// "HOST:PORT"
std::optional<client::TcpTarget> tcpTarget(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    client::TcpTarget t;
    t.host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (!client::isHostText(t.host) || port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port)
        if (c < '0' || c > '9') return std::nullopt;
    const int number = std::stoi(port);
    if (number < 1 || number > 65535) return std::nullopt;
    t.port = static_cast<std::uint16_t>(number);
    return t;
}

LinkSettings readLink(Section& s)
{
    s.allow({"name", "tcp", "serial", "baud", "poll_ms", "timeout_ms", "board"});
    LinkSettings link;
    const auto name = s.text("name");
    if (!name) s.failHere("needs a name");
    if (!isPlainName(*name)) s.fail(*s.find("name"), s.keyPath("name"), "must be 1 to 64 letters, digits, _ or -");
    link.name = *name;
    const auto tcp = s.text("tcp");
    const auto serial = s.text("serial");
    if (tcp.has_value() == serial.has_value()) s.failHere("needs exactly one of tcp = \"HOST:PORT\" or serial = \"DEVICE\"");
    if (tcp) {
        const auto target = tcpTarget(*tcp);
        if (!target) s.fail(*s.find("tcp"), s.keyPath("tcp"), "must be HOST:PORT (an IPv4 address or a name, port 1 to 65535)");
        if (s.find("baud")) s.fail(*s.find("baud"), s.keyPath("baud"), "is for serial links only");
        link.target = *target;
    } else {
        client::SerialTarget target;
        target.port = *serial;
        if (target.port.find('/') == std::string::npos && !platform::comNumberFromName(target.port))
            s.fail(*s.find("serial"), s.keyPath("serial"), "must be a device path (/dev/ttyUSB0) or COM1 to COM16");
        target.baud = protocol::kDefaultBaudRate;
        if (const toml::node* baud = s.find("baud")) {
            // Only a whole number: converting a float would overflow on 1e300.
            const auto rate = baud->value_exact<std::int64_t>();
            if (!rate || *rate < 0 || *rate > 1000000 || !protocol::baudIndexOf(*rate))
                s.fail(*baud, s.keyPath("baud"), "must be one of 4800 9600 19200 38400 57600 115200");
            else
                target.baud = static_cast<std::uint32_t>(*rate);
        }
        link.target = target;
    }
    if (auto v = s.number("poll_ms", 10, 3600000)) link.pollMs = static_cast<int>(*v);
    if (auto v = s.number("timeout_ms", 10, 60000)) link.timeoutMs = static_cast<int>(*v);
    return link;
}

}  // namespace

std::string LinkSettings::describe() const
{
    if (const auto* tcp = std::get_if<client::TcpTarget>(&target))
        return "tcp " + tcp->host + ":" + std::to_string(tcp->port);
    const auto& serial = std::get<client::SerialTarget>(target);
    return "serial " + serial.port + " at " + std::to_string(serial.baud) + " baud";
}

std::string ConfigError::text() const
{
    std::string out = file;
    if (line > 0) out += ":" + std::to_string(line);
    if (!key.empty()) out += ": " + key;
    return out + ": " + message;
}

bool isPlainName(std::string_view name)
{
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

ConfigResult parseConfig(std::string_view text, const std::string& file, const std::string& hostName)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark
    if (const int line = lineOfFirstNonAscii(text))
        return ConfigError{file, line, {}, "only ASCII (write other characters in strings as \\uXXXX)"};
    toml::table root;
    try {
        root = toml::parse(text, std::string_view(file));
    } catch (const toml::parse_error& e) {
        return ConfigError{file, static_cast<int>(e.source().begin.line), {}, std::string(e.description())};
    }
    try {
        Config config;
        config.file = file;
        Section top(root, "", file);
        top.allow({"mqtt", "link"});
        if (const toml::node* mqtt = top.find("mqtt")) {
            if (!mqtt->is_table()) top.fail(*mqtt, "mqtt", "must be a table ([mqtt])");
            Section m(*mqtt->as_table(), "mqtt", file);
            m.allow({"host", "port", "client_id", "username", "password_file", "ca_file", "cert_file", "key_file",
                     "keepalive_s", "base_topic", "discovery", "discovery_prefix"});
            config.mqtt = readMqtt(m);
        } else {
            config.mqtt = readMqtt(Section(toml::table{}, "mqtt", file));
        }
        if (config.mqtt.clientId.empty()) config.mqtt.clientId = "kestrova-bridge-" + hostName;

        std::set<std::string> linkNames;
        std::set<std::string> boardNames;
        const auto links = top.tables("link");
        if (links.empty()) throw Failure{{file, 0, "link", "no [[link]]: nothing to bridge"}};
        for (std::size_t l = 0; l < links.size(); ++l) {
            Section s(*links[l], "link[" + std::to_string(l) + "]", file);
            LinkSettings link = readLink(s);
            if (!linkNames.insert(link.name).second)
                s.fail(*s.find("name"), s.keyPath("name"), "link \"" + link.name + "\" is named twice");
            const auto boards = s.tables("board");
            if (boards.empty()) s.failHere("needs at least one [[link.board]]");
            std::set<int> ids;
            for (std::size_t n = 0; n < boards.size(); ++n) {
                Section b(*boards[n], s.keyPath("board") + "[" + std::to_string(n) + "]", file);
                b.allow({"id", "name", "offline_after"});
                BoardSettings board;
                const auto id = b.number("id", 0, 254);
                if (!id) b.failHere("needs an id (0 to 254)");
                board.id = static_cast<std::uint8_t>(*id);
                const auto name = b.text("name");
                if (!name) b.failHere("needs a name");
                if (!isPlainName(*name))
                    b.fail(*b.find("name"), b.keyPath("name"), "must be 1 to 64 letters, digits, _ or -");
                board.name = *name;
                if (auto v = b.number("offline_after", 1, 1000)) board.offlineAfter = static_cast<int>(*v);
                if (!boardNames.insert(board.name).second)
                    b.fail(*b.find("name"), b.keyPath("name"), "board \"" + board.name + "\" is named twice");
                if (!ids.insert(board.id).second)
                    b.fail(*b.find("id"), b.keyPath("id"),
                           "ID " + std::to_string(board.id) + " is on link \"" + link.name + "\" twice");
                link.boards.push_back(board);
            }
            config.links.push_back(std::move(link));
        }
        return config;
    } catch (const Failure& f) {
        return f.error;
    }
}

ConfigResult loadConfig(const std::string& file, const std::string& hostName)
{
    std::string reason;
    const auto text = readFile(file, kLargestConfig, reason);
    if (!text) return ConfigError{file, 0, {}, reason.substr(reason.find(": ") + 2)};
    return parseConfig(*text, file, hostName);
}

}  // namespace kestrova::bridge
