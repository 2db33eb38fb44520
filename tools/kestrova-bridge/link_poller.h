#pragma once
// What one link does next, and what each reply means: the boards polled in
// turn (Read State, and Read Version whenever a board comes back), one
// request at a time, a relay command before the next poll and its result read
// back at once. Pure: the caller does the exchanges and the waiting, and
// passes the time in, so tests drive it on a virtual clock.
#include "tools/kestrova-bridge/config.h"
#include "protocol/board_data.h"
#include "tools/board-client/exchange.h"
#include "tools/board-client/request.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::bridge {

using Time = std::chrono::steady_clock::time_point;

struct Step {
    enum class Kind { Exchange, Wait };
    enum class What { State, Version, Command };
    Kind kind = Kind::Wait;
    Time until{};  // Wait: until then, or until a command comes
    std::size_t board = 0;
    What what = What::State;
    int relay = 0;  // Command
    bool on = false;
    client::Request request;

    // "relay 2 ON", "read state", "read version"
    std::string describe() const;
};

struct PollEvent {
    enum class Kind {
        Online,       // the board answers again (text: its ID)
        Offline,      // offline_after polls in a row without a reply
        State,        // a state was read
        Version,      // the version text was read
        ErrorStatus,  // text: what was asked and the board's error text
        NoReply,      // text: what was asked, when it was a command
        Dropped,      // a queued command given up (text: which and why)
    };
    Kind kind;
    std::size_t board = 0;
    protocol::BoardState state{};
    std::string text;
};

class LinkPoller {
public:
    explicit LinkPoller(const LinkSettings& settings);

    enum class Verdict { Queued, BoardOffline, LinkDown };
    Verdict queueCommand(std::size_t board, int relay, bool on);

    // The link is open: a round of polls starts now.
    void linkOpened(Time now);
    // The link is gone: every board offline, queued commands dropped.
    std::vector<PollEvent> linkLost();

    Step next(Time now);
    std::vector<PollEvent> finished(const Step& step, const client::Exchange& result, Time now);

    bool online(std::size_t board) const { return boards_[board].online; }
    bool linkUp() const { return linkUp_; }

private:
    struct Board {
        std::uint8_t id;
        int offlineAfter;
        bool online = false;
        bool needVersion = true;
        int missed = 0;
    };
    struct Command {
        std::size_t board;
        int relay;
        bool on;
    };

    Step exchangeStep(std::size_t board, Step::What what) const;
    void answered(std::size_t board, std::vector<PollEvent>& events);
    void missed(std::size_t board, std::vector<PollEvent>& events);

    std::vector<Board> boards_;
    std::chrono::milliseconds poll_;
    bool linkUp_ = false;
    Time roundDue_{};
    std::deque<std::size_t> round_;  // boards still to poll in this round
    std::deque<Command> commands_;
    std::optional<std::size_t> readBack_;
};

}  // namespace kestrova::bridge
