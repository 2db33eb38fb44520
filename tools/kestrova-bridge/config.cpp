/*
 * Turns the text of a TOML configuration into a checked Config, or into one ConfigError that names
 * the file, line and key. parseConfig parses the text and hands the root table to readFile, which
 * goes down through one reader per table. The first broken rule ends the whole read as a
 * ConfigFailure, so readers use a value right after its check. A ConfigReading shared by all
 * tables gathers the names already used and the files to look at later. Order matters: relays are
 * read before interlocks, and links before the rules and schedules that refer to their boards by
 * index.
 */
#include "tools/kestrova-bridge/config.h"

#include "protocol/board_data.h"
#include "tools/board-client/user_text.h"
#include "tools/kestrova-bridge/config_table.h"
#include "tools/kestrova-bridge/topics.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

namespace kestrova::bridge {

// Each table of the file has its reader (config_table.h shows the form):
// [mqtt] readMqtt, [[link]] readLink, [[link.board]] readBoard,
// [[link.board.relay]] readRelay, [[link.board.input]] readInput,
// [[link.board.interlock]] readInterlock, [[rule]] readRule, [[schedule]]
// readSchedule, and the file itself readFile.
namespace {

// A topic prefix: levels without wildcards, none empty, not a $ topic.
bool isTopicPrefix(const std::string& topic)
{
    if (topic.empty() || topic.size() > 200 || topic.front() == '/' || topic.back() == '/' || topic.front() == '$')
        return false;
    // With the checks on the first and last character, this rules out every empty level: "a//b",
    // "/a" and "a/" all fail.
    if (topic.find("//") != std::string::npos) return false;
    for (char c : topic)
        if (c == '+' || c == '#' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// A file named under key, left for resolveFiles.
void nameFile(const ConfigTable& t, std::string_view key, NamedFile::Use use, const std::string& path)
{
    // Nothing is opened here. The key path and line go along so that a later failure can still
    // point into the configuration, and an empty path means that no file was named.
    if (!path.empty()) t.reading().files.push_back({use, t.keyPath(key), t.lineOf(key), path});
}

MqttSettings readMqtt(const ConfigTable& t)
{
    t.allow({"host", "port", "client_id", "username", "password_file", "ca_file", "cert_file", "key_file",
             "keepalive_s", "base_topic", "discovery", "discovery_prefix"});
    // Starts from the defaults of MqttSettings; a key that is absent leaves its default in place.
    MqttSettings m;
    if (auto v = t.text("host")) {
        if (v->empty()) t.fail("host", "must not be empty");
        m.host = *v;
    }
    if (auto v = t.text("client_id")) {
        if (v->empty() || v->size() > 128) t.fail("client_id", "must hold 1 to 128 bytes");
        m.clientId = *v;
    }
    if (auto v = t.text("username")) m.username = *v;
    if (auto v = t.text("password_file")) m.passwordFile = *v;
    if (auto v = t.text("ca_file")) m.caFile = *v;
    if (auto v = t.text("cert_file")) m.certFile = *v;
    if (auto v = t.text("key_file")) m.keyFile = *v;
    if (auto v = t.number("keepalive_s", 5, 3600)) m.keepaliveS = static_cast<int>(*v);
    if (auto v = t.flag("discovery")) m.discovery = *v;
    // Both prefixes obey the same rule, and the pointer says which member receives the checked
    // value.
    for (auto [key, target] : {std::pair{"base_topic", &m.baseTopic}, std::pair{"discovery_prefix", &m.discoveryPrefix}}) {
        if (auto v = t.text(key)) {
            if (!isTopicPrefix(*v))
                t.fail(key, "must be topic levels without + or #, none empty, not starting with $ or /");
            *target = *v;
        }
    }
    // The default port depends on tls(), so this comes after the TLS keys: 8883 is the usual port
    // for MQTT over TLS, 1883 for plain MQTT. A port in the file then replaces either.
    m.port = m.tls() ? 8883 : 1883;
    if (auto v = t.number("port", 1, 65535)) m.port = static_cast<int>(*v);

    // Rules between keys are checked once all of them are read, so their order in the file does
    // not matter.
    if (!m.passwordFile.empty() && m.username.empty()) t.fail("password_file", "needs mqtt.username");
    // True when exactly one of the two is given. The failure is put on the key that is present,
    // since that one has a line to point at: with only cert_file set, it names cert_file.
    if (m.certFile.empty() != m.keyFile.empty())
        t.fail(m.certFile.empty() ? "key_file" : "cert_file", "needs both mqtt.cert_file and mqtt.key_file");
    if (!m.certFile.empty() && !m.tls())
        t.fail("cert_file", "needs mqtt.ca_file (a client certificate is for TLS)");
    for (auto [key, path] : {std::pair{"ca_file", &m.caFile}, std::pair{"cert_file", &m.certFile},
                             std::pair{"key_file", &m.keyFile}})
        nameFile(t, key, NamedFile::Use::Readable, *path);
    // Recorded with its own use, apart from the files that only have to be readable.
    nameFile(t, "password_file", NamedFile::Use::Password, m.passwordFile);
    return m;
}

// A link's target in the tools' one grammar (tools/board-client/user_text.h).
std::variant<client::TcpTarget, client::SerialTarget> readTarget(const ConfigTable& t)
{
    const auto tcp = t.text("tcp");
    const auto serial = t.text("serial");
    // Equal means both or neither, and each of these is refused.
    if (tcp.has_value() == serial.has_value())
        t.failHere("needs exactly one of tcp = \"HOST[:PORT]\" or serial = \"DEVICE\"");
    if (tcp) {
        const client::Read<client::TcpTarget> target = client::parseTcpTarget(*tcp);
        if (!target.value) t.fail("tcp", target.rule);
        // Refused, not ignored, so that a user does not believe the rate has an effect on a TCP
        // link.
        if (t.has("baud")) t.fail("baud", "is for serial links only");
        return *target.value;
    }
    const client::Read<std::string> port = client::parseSerialPort(*serial);
    if (!port.value) t.fail("serial", port.rule);
    client::SerialTarget target;
    target.port = *port.value;
    // Stands when the file gives no baud.
    target.baud = protocol::kDefaultBaudRate;
    if (const auto rate = t.wholeNumber("baud", client::baudRatePhrase())) {
        // The rate must be one that the board protocol has an index for; only after this check is
        // it narrowed to 32 bits.
        if (!protocol::baudIndexOf(*rate)) t.fail("baud", client::baudRatePhrase());
        target.baud = static_cast<std::uint32_t>(*rate);
    }
    return target;
}

// A relay's or an input's entity: which one (n) and its name.
struct NumberedEntity {
    int n = 0;
    EntitySettings entity;
    RelaySafety safety{};  // relays only
};

NumberedEntity readNumbered(const ConfigTable& t)
{
    NumberedEntity e;
    // The range matches the four-element arrays in BoardSettings, which readEntities and readBoard
    // index with n without another check. The allowed keys are left to the callers, because relays
    // and inputs differ in them.
    const auto n = t.number("n", 0, 3);
    if (!n) t.failHere("needs an n (0 to 3)");
    e.n = static_cast<int>(*n);
    if (auto v = t.text("name")) {
        if (v->empty() || v->size() > 64) t.fail("name", "must hold 1 to 64 characters");
        e.entity.name = *v;
    }
    return e;
}

// A relay's name and its promise: pulse_ms, max_on_s, on_return.
NumberedEntity readRelay(const ConfigTable& t)
{
    t.allow({"n", "name", "pulse_ms", "max_on_s", "on_return"});
    NumberedEntity e = readNumbered(t);
    RelaySafety& s = e.safety;
    // Kept so that readInterlock can name this relay's line when two relays of a group conflict.
    s.line = t.lineOf("n");
    if (auto v = t.number("pulse_ms", 0, 86'400'000)) {
        // number() accepts the whole span from 0, so the gap is cut out here: 0 and 20 pass, 15
        // fails.
        if (*v != 0 && *v < 20) t.fail("pulse_ms", "must be 0 (latching) or from 20 to 86400000");
        s.pulseMs = static_cast<int>(*v);
    }
    if (auto v = t.number("max_on_s", 0, 604'800)) s.maxOnS = static_cast<int>(*v);
    // A zero switches either limit off, so only two values above zero conflict; pulse_ms = 500
    // with max_on_s = 0 is accepted.
    if (s.pulseMs > 0 && s.maxOnS > 0)
        t.fail("max_on_s", "a pulse relay (pulse_ms at line " + std::to_string(t.lineOf("pulse_ms")) +
                               ") ends by itself: give pulse_ms or max_on_s, not both");
    if (auto v = t.text("on_return")) {
        using R = RelaySafety::OnReturn;
        const std::pair<const char*, R> names[] = {{"leave", R::Leave}, {"off", R::Off}, {"on", R::On}, {"last", R::Last}};
        // The comparison is exact, so "Off" is refused.
        const auto found = std::find_if(std::begin(names), std::end(names), [&](auto& n) { return *v == n.first; });
        if (found == std::end(names)) t.fail("on_return", "must be leave, off, on or last");
        s.onReturn = found->second;
    }
    return e;
}

NumberedEntity readInput(const ConfigTable& t)
{
    t.allow({"n", "name", "device_class"});
    NumberedEntity e = readNumbered(t);
    if (auto v = t.text("device_class")) {
        if (!isBinarySensorClass(*v))
            t.fail("device_class", "must be one of Home Assistant's binary sensor classes: " + binarySensorClasses());
        e.entity.deviceClass = *v;
    }
    return e;
}

// Each [[link.board.relay]] (or input) in its place; an n named twice fails.
template <typename Reader>
std::vector<NumberedEntity> readEntities(const ConfigTable& t, std::string_view key, Reader read,
                                         std::array<EntitySettings, 4>& into)
{
    // Lives for one call, that is for one board and one kind: relay 2 and input 2 can both be
    // named, and so can relay 2 of another board.
    std::set<int> named;
    // Gives the result in two forms. The settings go into the slot of their number, where numbers
    // not named keep their defaults, and the returned list carries the rest, which readBoard needs
    // for the relays' safety.
    return t.tables(key, [&](const ConfigTable& e) {
        const NumberedEntity entity = read(e);
        // The failure is reported through e, so it points at the second of the two tables.
        if (!named.insert(entity.n).second)
            e.fail("n", std::string(key) + " " + std::to_string(entity.n) + " is named twice on this board");
        into[static_cast<std::size_t>(entity.n)] = entity.entity;
        return entity;
    });
}

// A group of relays of which at most one is ON. Refused: a relay already in
// another group, and two relays that would both be put ON when the board
// returns (relays: the board's, read before).
InterlockSettings readInterlock(const ConfigTable& t, const BoardSettings& board)
{
    t.allow({"relays", "mode", "dead_ms"});
    InterlockSettings group;
    // Remembered for the message about a relay that a later group claims again.
    group.line = t.lineOf("relays");
    if (!t.has("relays")) t.failHere("needs relays = [..] (2 to 4 relays of this board)");
    const std::string rule = "must be a list of 2 to 4 different relays, 0 to 3";
    // The same rule text serves for a value of the wrong type, a wrong count, a number out of
    // range and a repeat.
    const std::optional<std::vector<std::int64_t>> relays = t.wholeNumbers("relays", rule);
    if (!relays || relays->size() < 2 || relays->size() > 4) t.fail("relays", rule);
    for (const std::int64_t n : *relays) {
        // Compared while still 64 bits wide, so a huge number cannot wrap into 0 to 3 in the cast
        // below. Since group.relays holds the numbers accepted so far, [1, 2, 1] fails at its
        // third entry.
        if (n < 0 || n > 3 || std::find(group.relays.begin(), group.relays.end(), n) != group.relays.end())
            t.fail("relays", rule);
        group.relays.push_back(static_cast<int>(n));
    }
    if (auto v = t.text("mode")) {
        if (*v == "switch_over") group.mode = InterlockSettings::Mode::SwitchOver;
        else if (*v == "refuse") group.mode = InterlockSettings::Mode::Refuse;
        else t.fail("mode", "must be switch_over or refuse");
    }
    if (auto v = t.number("dead_ms", 0, 60000)) group.deadMs = static_cast<int>(*v);
    // board.interlocks holds only the groups read earlier. As each group takes at least two of the
    // four relays and none may be shared, a board can have two groups at most.
    for (const int r : group.relays)
        for (const InterlockSettings& other : board.interlocks)
            if (std::find(other.relays.begin(), other.relays.end(), r) != other.relays.end())
                t.fail("relays", "relay " + std::to_string(r) + " is already in the interlock at line " +
                                     std::to_string(other.line));
    // The first relay of the group with on_return = "on", or -1 while there is none. For relays
    // [0, 2, 3] with 2 and 3 set to on, 0 is skipped, 2 is stored, and 3 fails with both lines
    // named.
    int firstOn = -1;
    for (const int r : group.relays) {
        if (board.safety[r].onReturn != RelaySafety::OnReturn::On) continue;
        if (firstOn < 0) {
            firstOn = r;
            continue;
        }
        t.fail("relays", "relays " + std::to_string(firstOn) + " (line " + std::to_string(board.safety[firstOn].line) +
                             ") and " + std::to_string(r) + " (line " + std::to_string(board.safety[r].line) +
                             ") both have on_return = \"on\": at most one of a group may be ON");
    }
    return group;
}

BoardSettings readBoard(const ConfigTable& t)
{
    t.allow({"id", "name", "offline_after", "relay", "input", "interlock"});
    BoardSettings board;
    const auto id = t.number("id", client::kBoardIdRule.min, client::kBoardIdRule.max);
    if (!id) t.failHere("needs an id (0 to 254)");
    // Fits a byte, because the range was checked when the number was read.
    board.id = static_cast<std::uint8_t>(*id);
    const auto name = t.text("name");
    if (!name) t.failHere("needs a name");
    if (!isPlainName(*name)) t.fail("name", "must be 1 to 64 letters, digits, _ or -");
    board.name = *name;
    if (auto v = t.number("offline_after", 1, 1000)) board.offlineAfter = static_cast<int>(*v);
    // The set belongs to the whole reading, so a name is unique across all links. Rules and
    // schedules depend on this, as they give a board's name without its link.
    if (!t.reading().boardNames.insert(board.name).second)
        t.fail("name", "board \"" + board.name + "\" is named twice");
    // Must come before the interlocks, which look at each relay's on_return in board.safety.
    for (const NumberedEntity& relay : readEntities(t, "relay", readRelay, board.relays))
        board.safety[static_cast<std::size_t>(relay.n)] = relay.safety;
    readEntities(t, "input", readInput, board.inputs);
    // One by one, each group checked against those before it.
    t.tables("interlock", [&](const ConfigTable& g) {
        // The group is stored at once, because the list that tables() builds is complete only
        // after the last group, too late for the check against earlier ones. The 0 is returned
        // only because tables() collects a value from each call.
        board.interlocks.push_back(readInterlock(g, board));
        return 0;
    });
    return board;
}

LinkSettings readLink(const ConfigTable& t)
{
    t.allow({"name", "tcp", "serial", "baud", "poll_ms", "timeout_ms", "offline_poll_max_ms", "board"});
    LinkSettings link;
    const auto name = t.text("name");
    if (!name) t.failHere("needs a name");
    if (!isPlainName(*name)) t.fail("name", "must be 1 to 64 letters, digits, _ or -");
    link.name = *name;
    // Decides between TCP and serial; the other keys of the link apply to both.
    link.target = readTarget(t);
    if (auto v = t.number("poll_ms", 10, 3600000)) link.pollMs = static_cast<int>(*v);
    if (auto v = t.number("timeout_ms", 10, 60000)) link.timeoutMs = static_cast<int>(*v);
    if (auto v = t.number("offline_poll_max_ms", 1000, 3600000)) link.offlinePollMaxMs = static_cast<int>(*v);
    if (!t.reading().linkNames.insert(link.name).second) t.fail("name", "link \"" + link.name + "\" is named twice");

    // IDs have to differ only within one link, so the set is local and two links may each have a
    // board 1.
    std::set<int> ids;
    link.boards = t.tables("board", [&](const ConfigTable& b) {
        BoardSettings board = readBoard(b);
        if (!ids.insert(board.id).second)
            b.fail("id", "ID " + std::to_string(board.id) + " is on link \"" + link.name + "\" twice");
        return board;
    });
    // A link without boards is taken for a mistake in the file, not as an idle link.
    if (link.boards.empty()) t.failHere("needs at least one [[link.board]]");
    return link;
}

// The boards by name, for rules and schedules, which name them.
class BoardIndex {
public:
    explicit BoardIndex(const std::vector<LinkSettings>& links)
    {
        // Numbers the boards through all links in file order: with two boards on the first link,
        // the first board of the second link gets index 2. The map's size can serve as the counter
        // because readBoard has already refused repeated names.
        for (const LinkSettings& link : links)
            for (const BoardSettings& b : link.boards) byName_.emplace(b.name, byName_.size());
    }
    // The board's index, or a failure at key that lists the boards there are.
    std::size_t find(const ConfigTable& t, std::string_view key, std::string_view name) const
    {
        const auto found = byName_.find(name);
        if (found != byName_.end()) return found->second;
        std::string names;
        // The map is sorted, so the message lists the names in byte order, not in file order.
        for (const auto& [n, index] : byName_) names += (names.empty() ? "" : ", ") + n;
        t.fail(key, "no board named \"" + std::string(name) + "\" (the boards: " + names + ")");
    }

private:
    // std::less<> lets find() look up a string_view without building a string.
    std::map<std::string, std::size_t, std::less<>> byName_;
};

// "board.relay.2" or "board.input.0": the board's index and the number.
std::pair<std::size_t, int> readPoint(const ConfigTable& t, std::string_view key, std::string_view text,
                                      std::string_view kind, const std::string& form, const BoardIndex& boards)
{
    // In "gate.relay.1" the dots are at 4 and 10, which gives the board "gate", the kind "relay"
    // and the number "1". The first dot ends the board's name because isPlainName allows no dot in
    // one.
    const auto first = text.find('.');
    // Without a first dot the search is skipped, as npos + 1 would wrap to 0 and start it again
    // from the beginning.
    const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos || text.substr(first + 1, second - first - 1) != kind) t.fail(key, "must be " + form);
    const std::size_t board = boards.find(t, key, text.substr(0, first));
    const std::string_view number = text.substr(second + 1);
    // One rule bounds relay and input numbers alike; kind only changes the wording of the refusal.
    const auto n = client::parseNumber(number, client::kOutputRule);
    if (!n) t.fail(key, client::refusal(std::string(kind), client::kOutputRule.phrase(), number));
    return {board, static_cast<int>(*n)};
}

// "gate.relay.1:pulse:800", "pump.relay.0:off": the do key of a rule or schedule.
RelayAction readAction(const ConfigTable& t, const BoardIndex& boards)
{
    static const std::string form = "<board>.relay.<n>:on, off, toggle or pulse:<ms>";
    const auto text = t.text("do");
    if (!text) t.failHere("needs do = \"" + form + "\"");
    // Splits at the first colon only: "gate.relay.1:pulse:800" leaves "pulse:800" as the verb, and
    // the 6 characters of "pulse:" are then cut off to get 800 ms.
    const auto colon = text->find(':');
    if (colon == std::string::npos) t.fail("do", "must be " + form);
    RelayAction a;
    std::tie(a.board, a.relay) = readPoint(t, "do", std::string_view(*text).substr(0, colon), "relay", form, boards);
    const std::string_view verb = std::string_view(*text).substr(colon + 1);
    if (verb == "on") a.action.verb = SwitchAction::Verb::On;
    else if (verb == "off") a.action.verb = SwitchAction::Verb::Off;
    else if (verb == "toggle") a.action.verb = SwitchAction::Verb::Toggle;
    else if (verb.starts_with("pulse:")) {
        // The same bounds as for a relay's pulse_ms, but without 0, since a pulse needs a length.
        static constexpr client::NumberRule pulseRule{20, 86400000, "ms"};
        const auto ms = client::parseNumber(verb.substr(6), pulseRule);
        if (!ms) t.fail("do", client::refusal("pulse", pulseRule.phrase(), verb.substr(6)));
        a.action.verb = SwitchAction::Verb::Pulse;
        a.action.pulse = std::chrono::milliseconds(*ms);
    } else {
        t.fail("do", "must be " + form);
    }
    return a;
}

// A rule's or schedule's name: plain and unique among its kind, a repeat
// named with the line of the first.
std::string readName(const ConfigTable& t, std::map<std::string, int, std::less<>>& seen, const char* kind)
{
    const auto name = t.text("name");
    if (!name) t.failHere("needs a name");
    if (!isPlainName(*name)) t.fail("name", "must be 1 to 64 letters, digits, _ or -");
    // emplace leaves an existing entry alone, so on a repeat first still holds the line of the
    // earlier use. Rules and schedules pass different maps, so a rule and a schedule may share a
    // name.
    const auto [first, fresh] = seen.emplace(*name, t.lineOf("name"));
    if (!fresh)
        t.fail("name", std::string(kind) + " \"" + *name + "\" is named twice: first at " + t.reading().file + ":" +
                           std::to_string(first->second));
    return *name;
}

RuleSettings readRule(const ConfigTable& t, const BoardIndex& boards)
{
    t.allow({"name", "when", "do", "samples"});
    RuleSettings r;
    r.name = readName(t, t.reading().ruleNames, "rule");
    static const std::string form = "<board>.input.<n>:rising, falling or change";
    const auto when = t.text("when");
    if (!when) t.failHere("needs when = \"" + form + "\"");
    const auto colon = when->find(':');
    if (colon == std::string::npos) t.fail("when", "must be " + form);
    // The kind "input" makes readPoint refuse a relay here, just as readAction refuses an input as
    // something to switch.
    std::tie(r.board, r.input) = readPoint(t, "when", std::string_view(*when).substr(0, colon), "input", form, boards);
    const std::string_view edge = std::string_view(*when).substr(colon + 1);
    if (edge == "rising") r.edge = RuleSettings::Edge::Rising;
    else if (edge == "falling") r.edge = RuleSettings::Edge::Falling;
    else if (edge == "change") r.edge = RuleSettings::Edge::Change;
    else t.fail("when", "must be " + form);
    r.action = readAction(t, boards);
    if (auto v = t.number("samples", 1, 100)) r.samples = static_cast<int>(*v);
    return r;
}

// "22:30" or "06:00:15": seconds into the day, or nothing.
std::optional<int> readTimeOfDay(std::string_view text)
{
    // Only the lengths of HH:MM and HH:MM:SS pass, so "6:00" needs its leading zero.
    if (text.size() != 5 && text.size() != 8) return std::nullopt;
    int seconds = 0;
    const int limits[] = {23, 59, 59};
    // Each part starts three characters after the one before, with its colon just ahead of it, at
    // 2 and 5. "06:00:15" runs through 6, 360 and 21615.
    for (std::size_t part = 0; part * 3 < text.size(); ++part) {
        if (part > 0 && text[part * 3 - 1] != ':') return std::nullopt;
        const auto n = client::parseNumber(text.substr(part * 3, 2), {0, limits[part]});
        if (!n) return std::nullopt;
        seconds = seconds * 60 + static_cast<int>(*n);
    }
    // Without seconds the sum is still in minutes: "22:30" gives 1350, and times 60 that is 81000.
    return text.size() == 5 ? seconds * 60 : seconds;
}

ScheduleSettings readSchedule(const ConfigTable& t, const BoardIndex& boards)
{
    t.allow({"name", "at", "days", "do", "catch_up"});
    ScheduleSettings s;
    s.name = readName(t, t.reading().scheduleNames, "schedule");
    const auto at = t.text("at");
    if (!at) t.failHere("needs at = \"HH:MM\" (local time)");
    const auto second = readTimeOfDay(*at);
    if (!second) t.fail("at", "must be a local time HH:MM or HH:MM:SS, 00:00 to 23:59:59");
    s.secondOfDay = *second;
    if (auto days = t.texts("days")) {
        // The position is the index into s.days, with Sunday as 0, the way tm_wday counts.
        static constexpr std::string_view names[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
        if (days->empty()) t.fail("days", "must name at least one day");
        // Clears the default first, so that only the listed days remain; without a days key the
        // default stays. A day listed twice counts once.
        s.days.fill(false);
        for (const std::string& day : *days) {
            const auto found = std::find(std::begin(names), std::end(names), day);
            if (found == std::end(names))
                t.fail("days", "must hold mon, tue, wed, thu, fri, sat or sun, not \"" + day + "\"");
            s.days[static_cast<std::size_t>(found - std::begin(names))] = true;
        }
    }
    s.action = readAction(t, boards);
    if (auto v = t.flag("catch_up")) s.catchUp = *v;
    return s;
}

Config readFile(const ConfigTable& t, const std::string& hostName)
{
    // Refuses unknown top-level keys before anything is read, so a misspelt table name is reported
    // and not silently skipped.
    t.allow({"mqtt", "link", "rule", "schedule"});
    Config config;
    config.file = t.reading().file;
    // Comes first because the default client ID below is built from the base topic.
    config.mqtt = t.table("mqtt", readMqtt);
    // One per base and host: bridges of two bases on one host never end
    // each other's sessions.
    if (config.mqtt.clientId.empty())
        config.mqtt.clientId = "kestrova-bridge-" + hostName + "-" + bridgeNodeId(config.mqtt.baseTopic);
    config.links = t.tables("link", readLink);
    // There is no table to point at, so the line is 0, which ConfigError::text() leaves out.
    if (config.links.empty()) throw ConfigFailure{{config.file, 0, "link", "no [[link]]: nothing to bridge"}};
    // Built once all links are read, so a rule can name any board, wherever it stands in the file.
    const BoardIndex boards(config.links);
    config.rules = t.tables("rule", [&](const ConfigTable& r) { return readRule(r, boards); });
    config.schedules = t.tables("schedule", [&](const ConfigTable& s) { return readSchedule(s, boards); });
    // Handed over at the end, when each reader that could add a file has run.
    config.files = std::move(t.reading().files);
    return config;
}

// The first line with a byte above 0x7F, or 0. toml++ 3.3 reaches code it
// takes for unreachable on many characters other than ASCII outside strings,
// and in comments too (a fuzzed "# \uFEDF" line), so the whole file is held
// to ASCII; a string gives other characters as \u escapes.
int lineOfFirstNonAscii(std::string_view text)
{
    int line = 1;
    for (char c : text) {
        // Counted before the test and on the line feed alone, so files with CR LF line ends give
        // the same numbers.
        if (c == '\n') ++line;
        if (static_cast<unsigned char>(c) > 0x7F) return line;
    }
    return 0;
}

}  // namespace

std::string LinkSettings::describe() const
{
    if (const auto* tcp = std::get_if<client::TcpTarget>(&target))
        return "tcp " + tcp->host + ":" + std::to_string(tcp->port);
    // The variant has just two alternatives, so this get cannot throw.
    const auto& serial = std::get<client::SerialTarget>(target);
    return "serial " + serial.port + " at " + std::to_string(serial.baud) + " baud";
}

std::string ConfigError::text() const
{
    // The line and key are left out when not known: a file without links gives "bridge.toml: link:
    // no [[link]]: nothing to bridge".
    std::string out = file;
    if (line > 0) out += ":" + std::to_string(line);
    if (!key.empty()) out += ": " + key;
    return out + ": " + message;
}

bool isPlainName(std::string_view name)
{
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        // Spelled out as ASCII ranges so that the locale has no say. Leaving out '.' and ':' lets
        // readPoint and readAction split their text, and leaving out '/', '+' and '#' keeps a name
        // to a single plain topic level.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// As of Home Assistant 2025: homeassistant/components/binary_sensor.
constexpr std::array<std::string_view, 28> kBinarySensorClasses = {
    "battery", "battery_charging", "carbon_monoxide", "cold",    "connectivity", "door",     "garage_door",
    "gas",     "heat",             "light",           "lock",    "moisture",     "motion",   "moving",
    "occupancy", "opening",        "plug",            "power",   "presence",     "problem",  "running",
    "safety",  "smoke",            "sound",           "tamper",  "update",       "vibration", "window"};

bool isBinarySensorClass(std::string_view name)
{
    // An exact comparison, so "Door" is not accepted for "door".
    return std::find(kBinarySensorClasses.begin(), kBinarySensorClasses.end(), name) != kBinarySensorClasses.end();
}

std::string binarySensorClasses()
{
    std::string all;
    for (std::string_view c : kBinarySensorClasses) all += (all.empty() ? "" : ", ") + std::string(c);
    return all;
}

ConfigResult parseConfig(std::string_view text, const std::string& file, const std::string& hostName)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark
    if (const int line = lineOfFirstNonAscii(text))
        return ConfigError{file, line, {}, "only ASCII (write other characters in strings as \\uXXXX)"};
    toml::table root;
    try {
        // Syntax errors are caught apart from the rule failures below, because they carry toml++'s
        // own position and have no key.
        root = toml::parse(text, std::string_view(file));
    } catch (const toml::parse_error& e) {
        return ConfigError{file, static_cast<int>(e.source().begin.line), {}, std::string(e.description())};
    }
    try {
        // The tables refer to this object and to root, so both must outlive the call to readFile.
        // Being local, it starts each parse with no names taken.
        ConfigReading reading{file, {}, {}, {}, {}, {}};
        return readFile(ConfigTable(root, "", reading), hostName);
    } catch (const ConfigFailure& f) {
        return f.error;
    }
}

}  // namespace kestrova::bridge
