#pragma once
// The broker's side of the bridge: what the boards' news becomes on MQTT
// (retained statuses, states on change, the version, the instance record,
// Home Assistant's discovery), everything retained again after each
// (re)connect, and commands read from their topics and handed to the board's
// link. Discovery goes once per connection for each entity: a board's once
// its first poll is over (answered or not), and all of it again a random
// 0-5 s after Home Assistant says it is back. Thread-safe: the MQTT loop and
// every link's worker call in.
#include "protocol/board_data.h"
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/discovery.h"
#include "tools/kestrova-bridge/link_poller.h"
#include "tools/kestrova-bridge/log.h"
#include "tools/kestrova-bridge/mqtt_client.h"
#include "tools/kestrova-bridge/topics.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::bridge {

// Where a command goes: the links, by the board's index in the file.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual LinkPoller::Verdict command(std::size_t board, int relay, bool on) = 0;
};

class Bridge {
public:
    Bridge(const Config& config, MqttClient& mqtt, const Log& log, std::string bridgeVersion);

    void setCommandTarget(CommandTarget* target) { target_ = target; }
    // The JSON kept retained on <base>/bridge (see Instance).
    void setInstanceRecord(std::string record) { instanceRecord_ = std::move(record); }
    // The clock and the wait before discovery is sent again (tests).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Delay = std::function<std::chrono::milliseconds()>;
    void setTiming(Clock clock, Delay delay);

    // The broker's news (from the MQTT loop).
    void connected();
    void disconnected();
    void message(std::string_view topic, std::string_view payload, bool retained);
    // Called often from the MQTT loop: sends what is due.
    void tick(std::chrono::steady_clock::time_point now);

    // The boards' news (from the links), by the board's index in the file.
    void boardOnline(std::size_t board, bool online);
    void boardState(std::size_t board, const protocol::BoardState& state);
    void boardVersion(std::size_t board, const std::string& version);
    // A poll of the board is over, answered or not (also a link that would
    // not open): after the first, its discovery can go.
    void boardPolled(std::size_t board);

    // Before a clean stop: the bridge and every board offline.
    void stopping();

    const std::string& boardName(std::size_t board) const { return boards_[board].name; }
    std::size_t boardCount() const { return boards_.size(); }

private:
    struct Board {
        std::string name;
        std::string link;
        bool online = false;
        std::optional<protocol::BoardState> state;
        std::optional<std::string> version;
        bool polled = false;     // its first poll is over
        bool announced = false;  // its discovery went on this connection
    };

    void publish(const std::string& topic, std::string_view payload);
    void publishDiscovery(std::size_t index);
    void announceAll();
    void publishBoard(const Board& board);

    const MqttSettings settings_;
    MqttClient& mqtt_;
    const Log& log_;
    const Topics topics_;
    const Discovery discovery_;
    CommandTarget* target_ = nullptr;
    std::string instanceRecord_;
    Clock clock_;
    Delay delay_;

    std::mutex lock_;
    bool connected_ = false;
    bool stopping_ = false;
    std::optional<std::chrono::steady_clock::time_point> announceAgainAt_;
    std::set<std::string, std::less<>> clearing_;  // retained commands cleared, their empty echo still to come
    std::vector<Board> boards_;
    std::map<std::string, std::size_t, std::less<>> byName_;
};

}  // namespace kestrova::bridge
