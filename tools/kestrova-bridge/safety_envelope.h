#pragma once
// The promise a link keeps for every switch of its relays, whoever asked
// (MQTT, the pulse topic, rules, schedules, the state on return, the bridge's
// own OFFs): a pulse ends on time, counted from the board's OK to the ON; a
// capped relay is not left ON; the OFF either owes goes before any poll and
// first when the link or the board comes back, and outlives the bridge (the
// caller keeps owedOffs() in the state directory); two relays of an interlock
// group are never ON at the board together as far as frames sent here can
// cause it; a board that comes back is put as its relays' on_return says.
//
// It wraps the link's LinkPoller, so no frame reaches a relay another way.
// Pure: the caller does the exchanges and passes the time in, as with the
// poller, and reports what takeEvents() gives.
#include "tools/kestrova-bridge/link_poller.h"
#include "tools/kestrova-bridge/switch_request.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::bridge {

// An OFF the bridge owes a relay of this link (board: the index within the
// link), and why: CommandSource::Kind::Pulse or MaxOn.
struct OwedOff {
    std::size_t board = 0;
    int relay = 0;
    CommandSource::Kind why = CommandSource::Kind::Pulse;
    friend bool operator==(const OwedOff&, const OwedOff&) = default;
};

// Whether a request was taken: Queued ends later in one CommandEnded event
// with its ticket; anything else ended it at once (reason: why).
struct Admission {
    LinkPoller::Verdict verdict = LinkPoller::Verdict::Queued;
    std::string reason;
};

class SafetyEnvelope {
public:
    // owedAtStart: the OFFs a former run owed, sent first when the link opens.
    explicit SafetyEnvelope(const LinkSettings& settings, const std::vector<OwedOff>& owedAtStart = {});

    // request.board: the index within this link.
    Admission request(const SwitchRequest& request, Ticket ticket, Time now);

    void linkOpened(Time now);
    void linkLost(Time now);
    // The next exchange, or the wait until the next poll or timer.
    Step next(Time now);
    void finished(const Step& step, const client::Exchange& result, Time now);

    // What happened since last asked, in order.
    std::vector<PollEvent> takeEvents();
    // The OFFs owed now, when they changed since last asked.
    std::optional<std::vector<OwedOff>> owedOffsChanged();
    std::vector<OwedOff> owedOffs() const;

    bool linkUp() const { return poller_.linkUp(); }
    bool online(std::size_t board) const { return poller_.online(board); }

    // A return action per board at most this often.
    static constexpr std::chrono::seconds kReturnSpacing{60};

private:
    using Ms = std::chrono::milliseconds;

    struct Relay {
        RelaySafety settings;
        int group = -1;                // index in groups_, or -1
        std::optional<bool> known;     // as last read from the board
        std::optional<Time> onSince;   // the board's OK to the ON
        std::optional<Time> foundOn;   // first read ON, when the ON was not ours
        bool foundAtStart = false;     // ... by the bridge's first read
        bool owedByLastRun = false;
        std::optional<CommandSource::Kind> owed;  // an OFF is owed (Pulse, MaxOn)
        std::optional<Time> offDue;    // when the owed OFF goes
        Ms length{0};                  // the pulse's or the cap's length
        bool offQueued = false;        // the owed OFF is with the poller
        int onsQueued = 0;             // ON frames with the poller
        int offsQueued = 0;            // OFF frames with the poller
    };
    struct Board {
        std::array<Relay, 4> relays;
        bool everOnline = false;  // in this run: a later Online is a return
        bool returning = false;   // the first state after a return is due
        bool stateSinceStart = false;
        std::optional<Time> lastReturnAction;
    };
    struct Waiting {
        SwitchRequest request;
        Ticket ticket = 0;
    };
    struct Group {
        std::size_t board = 0;
        InterlockSettings settings;
        enum class Phase { Idle, Clearing, Dead, Switching };
        Phase phase = Phase::Idle;
        std::optional<Waiting> waiting;  // the ON whose turn comes after the phase
        int clearing = 0;
        std::string clearProblem;
        Time deadUntil{};
        std::optional<Time> lastOff;  // an OFF of one of its relays confirmed
        int outsideOffs = 0;          // OFFs queued after two were found ON
    };
    // A frame with the poller, by its ticket.
    struct Frame {
        enum class Role { Asked, Owed, Clear, Outside };
        Role role = Role::Asked;
        std::size_t board = 0;
        int relay = 0;
        bool on = false;
        std::optional<Ms> pulse;
        CommandSource source;
        std::optional<Time> sent{};  // when its exchange began
    };

    Admission submit(const SwitchRequest& request, Ticket ticket, Time now);
    // An own switch: announced, then submitted; a refusal recorded.
    void own(std::size_t board, int relay, SwitchAction::Verb verb, CommandSource::Kind kind, Time now);
    void startSwitch(Group& group, Waiting waiting, Time now);
    void sendOn(const SwitchRequest& request, Ticket ticket, std::optional<Ms> pulse);
    Ticket ownFrame(std::size_t board, int relay, bool on, Frame::Role role, CommandSource source,
                    LinkPoller::Order order);
    void queue(Ticket ticket, const Frame& frame, LinkPoller::Order order);
    void end(std::size_t board, Ticket ticket, Outcome outcome, std::string reason);
    void replaceWaiting(Group& group, const std::string& by);

    void timers(Time now);
    // The board's owed OFFs that are due, first; unknownTimeToo: also those
    // whose time is not known (owed by a former run, an ON unconfirmed),
    // when the link or the board comes back.
    void sendOwed(std::size_t board, Time now, bool unknownTimeToo);
    void take(std::vector<PollEvent> events, Time now);
    void onState(std::size_t board, const protocol::BoardState& state, Time now);
    void onReturn(std::size_t board, const protocol::BoardState& state, Time now);
    void onEnded(PollEvent& event, Time now);
    // The relay read OFF after an OFF: its owed OFF paid; the ON time it had.
    std::string offConfirmed(std::size_t board, int relay, std::optional<Time> answered, Time now);
    void setOwed(Relay& relay, std::optional<CommandSource::Kind> why);
    bool believedOn(const Relay& relay) const { return relay.known != false || relay.onsQueued > 0; }
    std::optional<Ms> pulseOf(const Relay& relay, const SwitchAction& action) const;

    LinkPoller poller_;
    Ms poll_;
    std::vector<Board> boards_;
    std::vector<Group> groups_;
    std::map<Ticket, Frame> frames_;
    std::vector<PollEvent> events_;
    Ticket ownTickets_ = 0;
    Time now_{};  // as the caller last passed it in
    bool owedChanged_ = true;
};

}  // namespace kestrova::bridge
