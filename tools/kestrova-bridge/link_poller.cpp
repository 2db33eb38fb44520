/*
 * Decides which request goes out next on a link shared by several boards and turns each result
 * into events. The caller loops: next() gives an exchange or a wait, and the result of an exchange
 * goes to finished(), which takes the step off its queue. round_ holds the boards left to poll,
 * commands_ the switches asked for, and readBack_ with unfinished_ the one command whose effect is
 * still to be checked. Nothing is sent before linkOpened(), and linkLost() ends all that is
 * pending.
 */
#include "tools/kestrova-bridge/link_poller.h"

#include "protocol/command_codes.h"

#include <utility>

namespace kestrova::bridge {

namespace {

Step waitUntil(Time until)
{
    Step step;
    step.until = until;
    return step;
}

const char* onOff(bool on) { return on ? "ON" : "OFF"; }

PollEvent ended(std::size_t board, Ticket ticket, Outcome outcome, std::string reason, std::optional<bool> after)
{
    PollEvent event{PollEvent::Kind::CommandEnded, board, {}, {}};
    event.end = {ticket, outcome, std::move(reason), after, {}};
    return event;
}

}  // namespace

std::string Step::describe() const
{
    switch (what) {
    case What::State: return "read state";
    case What::Version: return "read version";
    case What::Command: return "relay " + std::to_string(relay) + " " + onOff(on);
    }
    return {};
}

LinkPoller::LinkPoller(const LinkSettings& settings) : poll_(settings.pollMs), timeout_(settings.timeoutMs)
{
    // Each board gets its own copy, so one board's silence does not lengthen another's waits.
    const Backoff retry{std::chrono::milliseconds(settings.offlinePollMaxMs)};
    for (const BoardSettings& b : settings.boards) boards_.push_back({b.id, b.offlineAfter, retry});
}

LinkPoller::Verdict LinkPoller::queueCommand(std::size_t board, int relay, bool on, Ticket ticket, Order order)
{
    if (!linkUp_) return Verdict::LinkDown;
    // Handled before the online check, so an owed OFF is queued for a silent board too. Of several
    // First commands the one queued last is sent first.
    if (order == Order::First) {
        commands_.push_front({board, relay, on, ticket});
        return Verdict::Queued;
    }
    if (!boards_[board].online) return Verdict::BoardOffline;
    commands_.push_back({board, relay, on, ticket});
    return Verdict::Queued;
}

void LinkPoller::linkOpened(Time now)
{
    linkUp_ = true;
    // Due at once, with every board in the round; resetting lastTry_ lifts the spacing from tries
    // before the loss.
    roundDue_ = now;
    firstRound_ = true;
    lastTry_ = Time::min();
}

std::vector<PollEvent> LinkPoller::linkLost()
{
    std::vector<PollEvent> events;
    linkUp_ = false;
    round_.clear();
    readBack_.reset();
    if (unfinished_) {
        // A command the board did not answer stays a time-out; one it took
        // is not known to be carried out.
        const Unfinished u = *std::exchange(unfinished_, std::nullopt);
        const bool silent = u.soFar == Outcome::Timeout;
        events.push_back(ended(u.command.board, u.command.ticket, silent ? Outcome::Timeout : Outcome::Dropped,
                               silent ? u.reason : "link lost before the read-back", {}));
    }
    // A command in flight when the link broke is still at the front here, since finished() returns
    // on LinkLost before it pops.
    for (const Command& c : commands_) events.push_back(ended(c.board, c.ticket, Outcome::Dropped, "link lost", {}));
    commands_.clear();
    for (std::size_t n = 0; n < boards_.size(); ++n) {
        Board& b = boards_[n];
        if (b.online) events.push_back({PollEvent::Kind::Offline, n, {}, "link lost"});
        b.online = false;
        b.needVersion = true;
        b.missed = 0;
        b.retry.reset();
        b.nextTry = Time::max();
    }
    return events;
}

Step LinkPoller::exchangeStep(std::size_t board, Step::What what) const
{
    Step step;
    step.kind = Step::Kind::Exchange;
    step.board = board;
    step.what = what;
    const std::uint8_t id = boards_[board].id;
    step.request = what == Step::What::Version ? client::readVersionRequest(id) : client::readStateRequest(id);
    return step;
}

Step LinkPoller::next(Time now)
{
    if (!linkUp_) return waitUntil(Time::max());
    // Nothing is taken off here: the same step can come again until finished() gets its result.
    // The read-back goes before further commands because unfinished_ holds just one.
    if (readBack_) return exchangeStep(*readBack_, Step::What::State);
    if (!commands_.empty()) {
        const Command c = commands_.front();
        Step step;
        step.kind = Step::Kind::Exchange;
        step.board = c.board;
        step.what = Step::What::Command;
        step.relay = c.relay;
        step.on = c.on;
        step.ticket = c.ticket;
        // One bit per relay, counted from 0: relay 2 gives 1 << 2 = 4.
        step.request = client::requestOf(boards_[c.board].id, c.on ? protocol::cmdRelaysOn : protocol::cmdRelaysOff,
                                         static_cast<std::uint8_t>(1u << c.relay));
        return step;
    }
    if (round_.empty() && now >= roundDue_) startRound(now);
    if (round_.empty()) {
        // Between rounds: a try that ends before the next round is due.
        const Time tryAt = nextTryTime();
        // With no board to try, tryAt is Time::max(); the first comparison then fails, so the
        // time-out is not added to it, which would overflow.
        const bool fits = tryAt < roundDue_ && tryAt + timeout_ <= roundDue_;
        if (!fits) return waitUntil(roundDue_);
        if (now < tryAt) return waitUntil(tryAt);
        startTry(*nextTryBoard(), now);
    }
    const std::size_t board = round_.front();
    // A board that replied to the version request stays at the front, so its state is the next
    // poll.
    return exchangeStep(board, boards_[board].needVersion ? Step::What::Version : Step::What::State);
}

void LinkPoller::startRound(Time now)
{
    // Counted from the actual start: with pollMs 1000, a round due at 1000 that starts at 1200
    // puts the next at 2200, and lost time is not made up.
    roundDue_ = now + poll_;
    for (std::size_t n = 0; n < boards_.size(); ++n)
        if (boards_[n].online || firstRound_) round_.push_back(n);
    firstRound_ = false;
    // A try that would not end before the next round goes now, after the
    // live boards, rather than later in the pause, where it would hold up the
    // next round longer.
    if (nextTryTime() <= now) startTry(*nextTryBoard(), now);
}

std::optional<std::size_t> LinkPoller::nextTryBoard() const
{
    std::optional<std::size_t> best;
    for (std::size_t n = 0; n < boards_.size(); ++n) {
        const Board& b = boards_[n];
        // Time::max() marks a board with no try planned, as before its first poll. On equal times
        // the lower index stays.
        if (!b.online && b.nextTry != Time::max() && (!best || b.nextTry < boards_[*best].nextTry)) best = n;
    }
    return best;
}

Time LinkPoller::nextTryTime() const
{
    const auto board = nextTryBoard();
    if (!board) return Time::max();
    // With a time-out of 250 ms, 4 * 250 = 1000 ms must lie between starts: a last try at 5000
    // holds one due at 5200 back to 6000.
    return std::max(boards_[*board].nextTry, lastTry_ + kTrySpacing * timeout_);
}

void LinkPoller::startTry(std::size_t board, Time now)
{
    round_.push_back(board);
    // Tries are counted from their start: at most the longest wait apart.
    boards_[board].nextTry = now + boards_[board].retry.next();
    lastTry_ = now;
}

// Called for a reply with whatever status: even an error shows the board is there. The Online
// event comes only on the change, and needVersion, set when the board was lost, still gets the
// version read.
void LinkPoller::answered(std::size_t board, std::vector<PollEvent>& events)
{
    Board& b = boards_[board];
    b.missed = 0;
    b.retry.reset();
    b.nextTry = Time::max();
    if (b.online) return;
    b.online = true;
    events.push_back({PollEvent::Kind::Online, board, {}, "ID " + std::to_string(b.id)});
}

// Unanswered commands and read-backs count as well as polls. With offlineAfter 3, two misses leave
// the board in the rounds and the third makes it offline; a reply in between sets the count back
// to 0.
void LinkPoller::missed(std::size_t board, Time now, std::vector<PollEvent>& events)
{
    Board& b = boards_[board];
    if (++b.missed >= b.offlineAfter && b.online) {
        b.online = false;
        b.needVersion = true;
        events.push_back({PollEvent::Kind::Offline, board, {}, "no reply to " + std::to_string(b.missed) + " polls"});
    }
    // Out of the rounds from now on (a try has its next one set already).
    if (!b.online && b.nextTry == Time::max()) b.nextTry = now + b.retry.next();
}

void LinkPoller::commandSent(const Step& step, const client::Exchange& result, Time now, std::vector<PollEvent>& events)
{
    const Command command{step.board, step.relay, step.on, step.ticket};
    if (result.outcome != client::Exchange::Outcome::Reply) {
        // Comes first because this miss may take the board offline, which decides whether a
        // read-back follows.
        missed(step.board, now, events);
        // Whether an unanswered command was carried out is read back, while
        // the board still counts as online.
        if (boards_[step.board].online) {
            readBack_ = step.board;
            unfinished_ = Unfinished{command, Outcome::Timeout, "no reply", {}};
        } else {
            events.push_back(ended(step.board, step.ticket, Outcome::Timeout, "no reply", {}));
        }
        return;
    }
    answered(step.board, events);
    const std::uint8_t status = client::replyStatus(result.reply);
    if (status != protocol::statusOk) {
        // Nothing read back: an error status changes nothing.
        events.push_back(ended(step.board, step.ticket, Outcome::Error, protocol::statusText(status), {}));
        return;
    }
    readBack_ = step.board;
    // No event yet: the outcome waits for the read-back, and now is kept as the moment the board
    // took the command.
    unfinished_ = Unfinished{command, Outcome::Done, {}, now};
}

void LinkPoller::readBackDone(const std::optional<protocol::BoardState>& state, Outcome failure, std::string problem,
                              std::vector<PollEvent>& events)
{
    if (!unfinished_) return;
    const Unfinished u = *std::exchange(unfinished_, std::nullopt);
    const Command& c = u.command;
    if (!state) {
        // An unanswered command stays a time-out whatever the read-back did.
        if (u.soFar == Outcome::Timeout) events.push_back(ended(c.board, c.ticket, Outcome::Timeout, u.reason, {}));
        else events.push_back(ended(c.board, c.ticket, failure, std::move(problem), {}));
        return;
    }
    // A time-out stays one even if the relay reads as asked; after then carries what was read. An
    // accepted ON that reads OFF ends as Error with "read back OFF".
    const bool after = state->relays[c.relay];
    if (u.soFar == Outcome::Done && after != c.on)
        events.push_back(ended(c.board, c.ticket, Outcome::Error, std::string("read back ") + onOff(after), after));
    else
        events.push_back(ended(c.board, c.ticket, u.soFar, u.reason, after));
    // back() is the event just pushed by either branch. For a time-out answered is empty.
    events.back().end.answered = u.answered;
}

std::vector<PollEvent> LinkPoller::finished(const Step& step, const client::Exchange& result, Time now)
{
    std::vector<PollEvent> events;
    // A result that comes in after linkLost() finds its command already ended, so it is ignored.
    if (step.kind != Step::Kind::Exchange || !linkUp_) return events;
    if (result.outcome == client::Exchange::Outcome::LinkLost || result.outcome == client::Exchange::Outcome::Interrupted)
        return events;  // the caller reports the loss through linkLost()
    const bool readingBack = step.what == Step::What::State && readBack_ == step.board;

    // Where the link goes on: the command or read-back done, the poll moved on.
    switch (step.what) {
    // Relies on the sent command being still in front: no Order::First command may be queued
    // between next() and this call.
    case Step::What::Command: commands_.pop_front(); break;
    case Step::What::State:
        // A read-back leaves round_ alone, so the board's own turn in the round still comes.
        if (readingBack) readBack_.reset();
        else if (!round_.empty() && round_.front() == step.board) round_.pop_front();
        break;
    case Step::What::Version:
        // A board that gave its version has its state read next; one that
        // stayed silent is passed over until the next round.
        if (result.outcome != client::Exchange::Outcome::Reply && !round_.empty()) round_.pop_front();
        break;
    }

    const std::size_t board = step.board;
    if (step.what == Step::What::Command) {
        commandSent(step, result, now, events);
        return events;
    }
    if (result.outcome != client::Exchange::Outcome::Reply) {
        missed(board, now, events);
        if (readingBack) readBackDone({}, Outcome::Timeout, "no reply to the read-back", events);
        return events;
    }

    const std::uint8_t status = client::replyStatus(result.reply);
    const auto data = client::replyData(result.reply);
    // Before the status is looked at, so Online precedes the ErrorStatus, Version or State event
    // of the same reply.
    answered(board, events);
    if (status != protocol::statusOk) {
        events.push_back({PollEvent::Kind::ErrorStatus, board, {}, step.describe() + ": " + protocol::statusText(status)});
        // A board that refuses its version still has its state read.
        if (step.what == Step::What::Version) boards_[board].needVersion = false;
        if (readingBack) readBackDone({}, Outcome::Error, "read-back: " + protocol::statusText(status), events);
        return events;
    }
    switch (step.what) {
    case Step::What::Command: break;
    case Step::What::Version:
        boards_[board].needVersion = false;
        events.push_back({PollEvent::Kind::Version, board, {}, protocol::decodeVersion(data)});
        break;
    case Step::What::State: {
        const auto state = protocol::decodeState(data);
        if (state) events.push_back({PollEvent::Kind::State, board, *state, {}});
        else events.push_back({PollEvent::Kind::ErrorStatus, board, {}, "read state: a reply without the state"});
        // The command's outcome after the state it brought.
        if (readingBack) readBackDone(state, Outcome::Error, "read-back: a reply without the state", events);
        break;
    }
    }
    return events;
}

}  // namespace kestrova::bridge
