#pragma once
// What one link does next, and what each reply means: the boards polled in
// turn (Read State, and Read Version whenever a board comes back), one
// request at a time, a relay command before the next poll and its result read
// back at once, each command carried to its outcome under the caller's
// ticket. A board that is not online is left out of the rounds and tried on
// its own, less and less often (see next()), so that silent boards do not
// hold up the live ones. Pure: the caller does the exchanges and the waiting,
// and passes the time in, so tests drive it on a virtual clock.
#include "tools/kestrova-bridge/audit.h"
#include "tools/kestrova-bridge/backoff.h"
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

// Which command an outcome belongs to: the caller's number for it.
using Ticket = std::uint64_t;

struct Step {
    enum class Kind { Exchange, Wait };
    enum class What { State, Version, Command };
    Kind kind = Kind::Wait;
    Time until{};  // Wait: until then, or until a command comes
    std::size_t board = 0;
    What what = What::State;
    int relay = 0;  // Command
    bool on = false;
    Ticket ticket = 0;
    client::Request request;

    // "relay 2 ON", "read state", "read version"
    std::string describe() const;
};

// How a command ended: done once the read-back shows the relay as asked;
// timeout, error (reason: the board's status text) or dropped otherwise.
// after: the relay as read back, when it was; answered: when the board took
// the command (its OK), which is when the relay switched.
struct CommandEnd {
    Ticket ticket = 0;
    Outcome outcome = Outcome::Done;
    std::string reason;
    std::optional<bool> after;
    std::optional<Time> answered{};
};

// A switch the bridge makes of its own accord (a pulse's end, an on-time
// cap, an interlock, the state on return): announced before its frame is
// queued, so that its outcome is recorded like an asked one.
struct OwnCommand {
    Ticket ticket = 0;
    int relay = 0;
    bool on = false;
    CommandSource source;
};

struct PollEvent {
    enum class Kind {
        Online,       // the board answers again (text: its ID)
        Offline,      // offline_after polls in a row without a reply
        State,        // a state was read
        Version,      // the version text was read
        ErrorStatus,  // to a poll; text: what was asked and the board's error text
        CommandEnded,  // end: a command's outcome (after the State read back, if any)
        OwnCommandQueued,  // own: a switch the bridge makes of its own accord
    };
    Kind kind;
    std::size_t board = 0;
    protocol::BoardState state{};
    std::string text;
    CommandEnd end{};
    OwnCommand own{};
};

class LinkPoller {
public:
    explicit LinkPoller(const LinkSettings& settings);

    enum class Verdict { Queued, BoardOffline, LinkDown, Refused };
    // In turn: after the commands queued before it. First: before anything
    // else, also to a board not (yet) known online: an OFF that is owed.
    enum class Order { InTurn, First };
    // A queued command ends in one CommandEnded event with its ticket.
    Verdict queueCommand(std::size_t board, int relay, bool on, Ticket ticket, Order order = Order::InTurn);

    // The link is open: a round of polls starts now.
    void linkOpened(Time now);
    // The link is gone: every board offline, queued commands and one not yet
    // read back dropped.
    std::vector<PollEvent> linkLost();

    // In this order: a command's read-back, the commands, the rest of the
    // round (every online board; every board in the first round after the
    // link opens), then between rounds the try of one board that is not
    // online, when its back-off has run out. At most one try a round may
    // hold up the next round (it goes right after the live boards, where it
    // holds it up least); others go only where they end before the next
    // round is due. Tries start at least kTrySpacing time-outs apart.
    Step next(Time now);
    std::vector<PollEvent> finished(const Step& step, const client::Exchange& result, Time now);

    bool online(std::size_t board) const { return boards_[board].online; }
    bool linkUp() const { return linkUp_; }

private:
    // Silent boards hold the link at most a quarter of its time.
    static constexpr int kTrySpacing = 4;

    struct Board {
        std::uint8_t id;
        int offlineAfter;
        Backoff retry;  // the waits between tries while not online
        bool online = false;
        bool needVersion = true;
        int missed = 0;
        Time nextTry = Time::max();  // not online: when it may be tried again
    };
    struct Command {
        std::size_t board;
        int relay;
        bool on;
        Ticket ticket;
    };
    // A command sent, its outcome waiting for the read-back: done so far
    // (the board said OK) or timeout (it did not answer).
    struct Unfinished {
        Command command;
        Outcome soFar;
        std::string reason;
        std::optional<Time> answered{};
    };

    Step exchangeStep(std::size_t board, Step::What what) const;
    void answered(std::size_t board, std::vector<PollEvent>& events);
    void missed(std::size_t board, Time now, std::vector<PollEvent>& events);
    void commandSent(const Step& step, const client::Exchange& result, Time now, std::vector<PollEvent>& events);
    // The read-back of the unfinished command: the state read, or none
    // (then the outcome is failure for a command the board took).
    void readBackDone(const std::optional<protocol::BoardState>& state, Outcome failure, std::string problem,
                      std::vector<PollEvent>& events);
    void startRound(Time now);
    // The board not online whose try is most overdue, and when it may go.
    std::optional<std::size_t> nextTryBoard() const;
    Time nextTryTime() const;
    void startTry(std::size_t board, Time now);

    std::vector<Board> boards_;
    std::chrono::milliseconds poll_;
    std::chrono::milliseconds timeout_;
    bool linkUp_ = false;
    bool firstRound_ = true;
    Time roundDue_{};
    Time lastTry_ = Time::min();
    std::deque<std::size_t> round_;  // boards still to poll in this round, a try last
    std::deque<Command> commands_;
    std::optional<std::size_t> readBack_;
    std::optional<Unfinished> unfinished_;  // the command readBack_ is for
};

}  // namespace kestrova::bridge
