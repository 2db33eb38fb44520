#pragma once
// The broker's side of the bridge: what the boards' news becomes on MQTT
// (retained statuses, states on change, the version, the instance record,
// Home Assistant's discovery), everything retained again after each
// (re)connect, and commands read from their topics and handed to the board's
// link, each carried to one audit record (and an answer to the asker's
// response topic), as is a change no command explains. Discovery goes once
// per connection for each entity: a board's once its first poll is over
// (answered or not), and all of it again a random 0-5 s after Home Assistant
// says it is back. Thread-safe: the MQTT loop and every link's worker call in.
#include "protocol/board_data.h"
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/discovery.h"
#include "tools/kestrova-bridge/link_poller.h"
#include "tools/kestrova-bridge/log.h"
#include "tools/kestrova-bridge/mqtt_client.h"
#include "tools/kestrova-bridge/safety_envelope.h"
#include "tools/kestrova-bridge/switch_request.h"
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

// Where a command goes: the safety envelope of the board's link (the
// request's board: its index in the file). A queued command's outcome comes
// back through Bridge::commandEnded with its ticket.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual Admission command(const SwitchRequest& request, Ticket ticket) = 0;
};

// A relay command from any source: an MQTT client, a rule, a schedule. It
// ends in exactly one audit record.
struct Ask {
    SwitchRequest request;
    std::string id;             // empty: the bridge makes one
    MessageProperties answer;   // the asker's response topic, if any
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
    // The audit records' time (tests set their own); the ids the bridge
    // makes start with this clock's time when set.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    void setWallClock(WallClock clock);

    // The broker's news (from the MQTT loop).
    void connected();
    void disconnected();
    void message(std::string_view topic, std::string_view payload, bool retained,
                 const MessageProperties& properties = {});
    // Called often from the MQTT loop: sends what is due.
    void tick(std::chrono::steady_clock::time_point now);

    // The boards' news (from the links), by the board's index in the file.
    void boardOnline(std::size_t board, bool online);
    void boardState(std::size_t board, const protocol::BoardState& state);
    void boardVersion(std::size_t board, const std::string& version);
    // A poll of the board is over, answered or not (also a link that would
    // not open): after the first, its discovery can go.
    void boardPolled(std::size_t board);
    void commandEnded(std::size_t board, const CommandEnd& end);
    // A switch the link's envelope makes of its own accord, before its outcome.
    void ownCommand(std::size_t board, const OwnCommand& command);

    // The one way to a relay, for every source: queued on the board's link,
    // or dropped at once, and recorded at its outcome. (A rule that says no
    // belongs here, before the link: recordOutcome with Outcome::Refused.)
    void ask(Ask ask);
    // A switch from the bridge's own rules and schedules, made an ask for
    // the link's safety envelope; a toggle before any state is refused and
    // recorded.
    void request(const SwitchRequest& request);
    // Told of every board that comes online (after the record of it), in
    // the link's thread: the schedules' catch-up.
    void setOnOnline(std::function<void(std::size_t board)> onOnline) { onOnline_ = std::move(onOnline); }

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

    // A command on its way: the record of its outcome is made of it.
    struct InFlight {
        Ask ask;
        std::optional<bool> asked;  // ON or OFF; a toggle as the relay was known
        std::optional<bool> before;
    };
    // Under lock_: published (and answered) while connected, logged always.
    void record(const AuditRecord& record, const MessageProperties& answer);
    void recordOutcome(const InFlight& command, Outcome outcome, std::string reason, std::optional<bool> after);
    void refuse(const CommandReading& reading, std::string reason, const std::string& id,
                const MessageProperties& answer);
    // Not the bridge's own topics (a client that may command a relay must
    // not make the bridge publish where the client may not), no wildcards.
    bool answerable(std::string_view topic) const;
    // Whether a command on its way explains the relay's new value.
    bool explained(std::size_t board, int relay, bool value) const;
    std::string makeId();

    const MqttSettings settings_;
    MqttClient& mqtt_;
    const Log& log_;
    const Topics topics_;
    const Discovery discovery_;
    CommandTarget* target_ = nullptr;
    std::string instanceRecord_;
    Clock clock_;
    Delay delay_;
    std::function<void(std::size_t)> onOnline_;

    std::mutex lock_;
    bool connected_ = false;
    bool stopping_ = false;
    std::optional<std::chrono::steady_clock::time_point> announceAgainAt_;
    std::set<std::string, std::less<>> clearing_;  // retained commands cleared, their empty echo still to come
    std::vector<Board> boards_;
    std::map<std::string, std::size_t, std::less<>> byName_;
    WallClock wallClock_;
    std::string idPrefix_;
    std::uint64_t sequence_ = 0;  // tickets and made ids
    std::map<Ticket, InFlight> inFlight_;
};

}  // namespace kestrova::bridge
