#pragma once
// The bridge's configuration file (TOML): what it holds, its defaults and
// limits, and the loader that checks every key and value. Parsing is pure
// (parseConfig); the files the configuration names are read and checked in a
// step of their own (resolveFiles), and loadConfig does both for a file.
#include "tools/board-client/link_targets.h"
#include "tools/kestrova-bridge/switch_request.h"

#include <array>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova::bridge {

inline constexpr const char* kDefaultConfigPath = "/etc/kestrova/bridge.toml";

struct MqttSettings {
    std::string host = "localhost";
    int port = 1883;  // 8883 when TLS is on and no port is given
    std::string clientId;  // "kestrova-bridge-<host>-<base>" (the base as bridgeNodeId writes it)
    std::string username;
    std::string passwordFile;
    std::string password;  // read from passwordFile by resolveFiles; never printed
    std::string caFile;    // TLS on when set
    std::string certFile;
    std::string keyFile;
    int keepaliveS = 30;
    std::string baseTopic = "kestrova";
    bool discovery = true;
    std::string discoveryPrefix = "homeassistant";

    bool tls() const { return !caFile.empty(); }
};

// A relay's or an input's entity in Home Assistant, as [[link.board.relay]]
// and [[link.board.input]] name it.
struct EntitySettings {
    std::string name;         // empty: "Relay n", "Input n"
    std::string deviceClass;  // inputs only; empty: none
};

// What a relay's [[link.board.relay]] promises about its switching.
struct RelaySafety {
    int pulseMs = 0;  // > 0: every ON is a pulse this long; 0: latching
    int maxOnS = 0;   // > 0: a latching relay ON this long is switched OFF
    // When its board comes back and the relay is not as last confirmed.
    enum class OnReturn { Leave, Off, On, Last };
    OnReturn onReturn = OnReturn::Leave;
    int line = 0;  // of its [[link.board.relay]], for messages
};

// [[link.board.interlock]]: relays of one board of which at most one is ON.
struct InterlockSettings {
    std::vector<int> relays{};  // 2 to 4
    enum class Mode { SwitchOver, Refuse };
    Mode mode = Mode::SwitchOver;
    int deadMs = 200;  // switch-over: between the OFF confirmed and the ON
    int line = 0;      // of its [[link.board.interlock]], for messages
};

struct BoardSettings {
    std::uint8_t id = 1;
    std::string name;
    int offlineAfter = 3;  // missed polls in a row
    std::array<EntitySettings, 4> relays{};
    std::array<EntitySettings, 4> inputs{};
    std::array<RelaySafety, 4> safety{};
    std::vector<InterlockSettings> interlocks{};
};

struct LinkSettings {
    std::string name;
    std::variant<client::TcpTarget, client::SerialTarget> target;
    int pollMs = 1000;
    int timeoutMs = 500;
    int offlinePollMaxMs = 30000;  // the longest wait between two tries of an offline board
    std::vector<BoardSettings> boards;

    // "tcp 127.0.0.1:20108", "serial /dev/ttyUSB0 at 9600 baud"
    std::string describe() const;
};

// A file the configuration names, where it names it: read or checked by
// resolveFiles once the text has been parsed.
struct NamedFile {
    enum class Use { Password, Readable };  // read its first line / check it can be read
    Use use = Use::Readable;
    std::string key;  // "mqtt.ca_file"
    int line = 0;
    std::string path;
};

// What a rule or schedule does: "gate.relay.1:pulse:800".
struct RelayAction {
    std::size_t board = 0;  // the board's index in the file
    int relay = 0;
    SwitchAction action;
};

// [[rule]]: an input's edge switches a relay, inside the bridge.
struct RuleSettings {
    enum class Edge { Rising, Falling, Change };
    std::string name;
    std::size_t board = 0;  // the input's board, by index in the file
    int input = 0;
    Edge edge = Edge::Rising;
    int samples = 1;  // equal polls in a row that make an edge
    RelayAction action;
};

// [[schedule]]: a relay switched at a local time of day.
struct ScheduleSettings {
    std::string name;
    int secondOfDay = 0;  // local time, 0 ... 86399
    std::array<bool, 7> days{true, true, true, true, true, true, true};  // [0] Sunday, as tm_wday
    RelayAction action;
    bool catchUp = false;
};

struct Config {
    std::string file;
    MqttSettings mqtt;
    std::vector<LinkSettings> links;
    std::vector<RuleSettings> rules;
    std::vector<ScheduleSettings> schedules;
    std::vector<NamedFile> files;
};

struct ConfigError {
    std::string file;
    int line = 0;     // 0: not tied to a line
    std::string key;  // "link[1].board[0].id"; empty for the file as a whole
    std::string message;

    // "bridge.toml:12: link[1].board[0].id: must be from 0 to 254"
    std::string text() const;
};

using ConfigResult = std::variant<Config, ConfigError>;

// The configuration in text, as read from file (named in errors). hostName
// makes the default client_id. Touches no file: config.files lists those the
// text names, and the password is left empty.
ConfigResult parseConfig(std::string_view text, const std::string& file, const std::string& hostName);
// Reads the password file and checks that the certificate files can be read,
// with errors that name the key and line as parseConfig's do.
ConfigResult resolveFiles(Config config);
// Reads file, then parseConfig and resolveFiles.
ConfigResult loadConfig(const std::string& file, const std::string& hostName);

// Letters, digits, '_' and '-', 1 to 64 of them: what board and link names
// may hold (they become topic levels and entity IDs).
bool isPlainName(std::string_view name);

// One of Home Assistant's binary sensor device classes ("door", "motion" ...).
bool isBinarySensorClass(std::string_view name);
// All of them, for messages: "battery, battery_charging, ...".
std::string binarySensorClasses();

}  // namespace kestrova::bridge
