/*
 * Stands between switch requests and the LinkPoller: it limits how long relays stay ON, keeps
 * interlocked relays from being ON together and acts when a board returns. A request passes
 * through submit and, for a switch-over group, startSwitch, and becomes a frame in queue; its end
 * comes back through take and onEnded, which settles the relay and moves its group on. The caller
 * loops over next and finished, passing the time in, and collects results with takeEvents. An owed
 * OFF is noted before its ON is queued and outlives a lost link.
 */
#include "tools/kestrova-bridge/safety_envelope.h"

#include <algorithm>
#include <utility>

namespace kestrova::bridge {

namespace {

using Kind = CommandSource::Kind;

// Own tickets apart from the caller's, which count up from 1.
constexpr Ticket kOwnTickets = Ticket{1} << 63;

std::string relayList(const std::vector<int>& relays)
{
    std::string text;
    for (int r : relays) text += (text.empty() ? "" : ",") + std::to_string(r);
    return text;
}

// "800 ms", "3.600 s"
std::string duration(std::chrono::milliseconds d)
{
    if (d < std::chrono::seconds(10)) return std::to_string(d.count()) + " ms";
    const auto ms = d.count();
    // Adding 1000 and cutting the first digit keeps leading zeros: 12034 ms gives 1034, then
    // "034", and so "12.034 s".
    const std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    return std::to_string(ms / 1000) + "." + fraction + " s";
}

std::chrono::milliseconds between(Time from, Time to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

}  // namespace

SafetyEnvelope::SafetyEnvelope(const LinkSettings& settings, const std::vector<OwedOff>& owedAtStart)
    : poller_(settings), poll_(settings.pollMs)
{
    for (const BoardSettings& b : settings.boards) {
        Board board;
        for (int r = 0; r < 4; ++r) board.relays[r].settings = b.safety[r];
        for (const InterlockSettings& i : b.interlocks) {
            // The size before push_back is the index the new group is about to get; the same holds
            // for boards_.size() as the board's index below.
            for (int r : i.relays) board.relays[r].group = static_cast<int>(groups_.size());
            Group group;
            group.board = boards_.size();
            group.settings = i;
            groups_.push_back(group);
        }
        boards_.push_back(board);
    }
    // These get no offDue, as nobody knows when the relay came ON, so sendOwed sends them on
    // linkOpened or when the board comes online. owedChanged_ stays unset because the list is what
    // the caller just handed in. Entries outside the configured boards and relays are passed over.
    for (const OwedOff& o : owedAtStart)
        if (o.board < boards_.size() && o.relay >= 0 && o.relay < 4) {
            boards_[o.board].relays[o.relay].owed = o.why;
            boards_[o.board].relays[o.relay].owedByLastRun = true;
        }
}

// ---- requests ----

std::optional<SafetyEnvelope::Ms> SafetyEnvelope::pulseOf(const Relay& relay, const SwitchAction& action) const
{
    // A Pulse carries its own length, which wins over the configured one; a plain ON or a toggle
    // to ON of a relay with pulseMs becomes a pulse of that length.
    if (action.verb == SwitchAction::Verb::Pulse) return action.pulse;
    if (relay.settings.pulseMs > 0) return Ms(relay.settings.pulseMs);
    return std::nullopt;
}

Admission SafetyEnvelope::request(const SwitchRequest& request, Ticket ticket, Time now)
{
    now_ = now;
    return submit(request, ticket, now);
}

// The checks run from the link down to the relay, and the index check must come before the board
// number is used. An empty Admission means accepted; how the command went follows later as a
// CommandEnded event with the same ticket.
Admission SafetyEnvelope::submit(const SwitchRequest& request, Ticket ticket, Time now)
{
    if (!poller_.linkUp()) return {LinkPoller::Verdict::LinkDown, {}};
    if (request.board >= boards_.size() || request.relay < 0 || request.relay > 3)
        return {LinkPoller::Verdict::Refused, "no such relay"};
    if (!poller_.online(request.board)) return {LinkPoller::Verdict::BoardOffline, {}};
    Relay& relay = boards_[request.board].relays[request.relay];
    bool on = request.action.verb != SwitchAction::Verb::Off;
    // A toggle is decided here once. If it then waits for its group it goes out as ON, whatever
    // the relay has done meanwhile.
    if (request.action.verb == SwitchAction::Verb::Toggle) on = !believedOn(relay);
    Group* group = relay.group >= 0 ? &groups_[relay.group] : nullptr;

    if (!on) {
        // An OFF is always safe and never touches another relay; it only
        // replaces an ON of its group still waiting for its turn.
        if (group) replaceWaiting(*group, "relay " + std::to_string(request.relay) + " OFF");
        Frame frame{Frame::Role::Asked, request.board, request.relay, false, std::nullopt, request.source};
        queue(ticket, frame, LinkPoller::Order::InTurn);
        return {};
    }
    if (!group) {
        sendOn(request, ticket, pulseOf(relay, request.action));
        return {};
    }
    // In this mode an ON never switches another relay OFF. A group that is not Idle refuses too,
    // so of two ONs in quick succession the second is turned away although the first is not
    // confirmed yet.
    if (group->settings.mode == InterlockSettings::Mode::Refuse) {
        const Board& board = boards_[request.board];
        for (int r : group->settings.relays) {
            if (r == request.relay) continue;
            if (group->phase != Group::Phase::Idle || believedOn(board.relays[r]))
                return {LinkPoller::Verdict::Refused,
                        "interlock " + relayList(group->settings.relays) + ": relay " + std::to_string(r) + " is ON"};
        }
        group->phase = Group::Phase::Switching;
        sendOn(request, ticket, pulseOf(relay, request.action));
        return {};
    }
    // Each group holds one waiting ON at most, and the newest wins. With relay 0 being cleared for
    // relay 1, an ON for relay 2 ends relay 1's ticket as Refused and takes its place; the
    // clearing under way goes on and serves relay 2.
    if (group->phase != Group::Phase::Idle) {
        replaceWaiting(*group, "relay " + std::to_string(request.relay) + " ON");
        group->waiting = Waiting{request, ticket};
        return {};
    }
    startSwitch(*group, Waiting{request, ticket}, now);
    return {};
}

void SafetyEnvelope::replaceWaiting(Group& group, const std::string& by)
{
    if (!group.waiting) return;
    const Waiting old = *std::exchange(group.waiting, std::nullopt);
    end(group.board, old.ticket, Outcome::Refused,
        "interlock " + relayList(group.settings.relays) + ": replaced by a newer command (" + by + ")");
}

// Runs again after the dead time and after an earlier ON of the group has ended, and works out
// afresh which relays must go OFF. Callers take the ON out of group.waiting first; it is put back
// here while the group is Clearing or Dead.
void SafetyEnvelope::startSwitch(Group& group, Waiting waiting, Time now)
{
    const int relay = waiting.request.relay;
    Board& board = boards_[group.board];
    // The others OFF first, each read back; anything not known OFF counts as ON.
    std::vector<int> clear;
    for (int r : group.settings.relays)
        if (r != relay && believedOn(board.relays[r])) clear.push_back(r);
    group.waiting = std::move(waiting);
    if (!clear.empty()) {
        // Phase and count are complete before the first OFF is queued, because queue can end a
        // frame at once and onEnded then counts it down. Counting inside the loop would let the
        // first of two failed OFFs look like the last.
        group.phase = Group::Phase::Clearing;
        group.clearing = static_cast<int>(clear.size());
        group.clearProblem.clear();
        for (int r : clear)
            ownFrame(group.board, r, false, Frame::Role::Clear, {Kind::Interlock, {}}, LinkPoller::Order::InTurn);
        return;
    }
    const Ms dead(group.settings.deadMs);
    // Nothing needs clearing, but the last confirmed OFF may be too recent: with deadMs 500 and an
    // OFF at 10.000 s, an ON asked for at 10.200 s waits until 10.500 s.
    if (group.lastOff && now < *group.lastOff + dead) {
        group.phase = Group::Phase::Dead;
        group.deadUntil = *group.lastOff + dead;
        return;
    }
    // The phase is set before sendOn, as a frame that fails at once puts the group back to Idle
    // from within that call.
    group.phase = Group::Phase::Switching;
    const Waiting w = *std::exchange(group.waiting, std::nullopt);
    sendOn(w.request, w.ticket, pulseOf(board.relays[relay], w.request.action));
}

void SafetyEnvelope::sendOn(const SwitchRequest& request, Ticket ticket, std::optional<Ms> pulse)
{
    Relay& relay = boards_[request.board].relays[request.relay];
    // Owed from the moment the ON may reach the board: a crash between the
    // ON and its OK must not leave the relay ON for good.
    if (pulse) {
        // No offDue yet, as the relay's ON time is unknown until the board answers. When a pulse
        // is already running, its length is kept for the report until the new ON is confirmed.
        setOwed(relay, Kind::Pulse);
        if (!relay.offDue) relay.length = *pulse;
    } else if (relay.settings.maxOnS > 0 && !relay.owed) setOwed(relay, Kind::MaxOn);
    ++relay.onsQueued;
    queue(ticket, {Frame::Role::Asked, request.board, request.relay, true, pulse, request.source},
          LinkPoller::Order::InTurn);
}

// Goes straight to the queue, past submit and its interlock rules; own is the way for commands
// that must obey them. The announcement comes before queue, which may add the command's end to
// events_ at once.
Ticket SafetyEnvelope::ownFrame(std::size_t board, int relay, bool on, Frame::Role role, CommandSource source,
                                LinkPoller::Order order)
{
    const Ticket ticket = kOwnTickets | ++ownTickets_;
    PollEvent announce{PollEvent::Kind::OwnCommandQueued, board, {}, {}};
    announce.own = {ticket, relay, on, source};
    events_.push_back(std::move(announce));
    queue(ticket, {role, board, relay, on, std::nullopt, std::move(source)}, order);
    return ticket;
}

void SafetyEnvelope::own(std::size_t board, int relay, SwitchAction::Verb verb, Kind kind, Time now)
{
    const Ticket ticket = kOwnTickets | ++ownTickets_;
    PollEvent announce{PollEvent::Kind::OwnCommandQueued, board, {}, {}};
    announce.own = {ticket, relay, verb != SwitchAction::Verb::Off, {kind, {}}};
    events_.push_back(std::move(announce));
    SwitchRequest request;
    request.board = board;
    request.relay = relay;
    request.action.verb = verb;
    request.source = {kind, {}};
    const Admission a = submit(request, ticket, now);
    if (a.verdict == LinkPoller::Verdict::Queued) return;
    // A command turned away at admission never had a frame, so its end is reported here; otherwise
    // the announced ticket would stay open.
    const Outcome outcome = a.verdict == LinkPoller::Verdict::Refused ? Outcome::Refused : Outcome::Dropped;
    end(board, ticket, outcome, a.reason.empty() ? "board offline or link down" : a.reason);
}

void SafetyEnvelope::queue(Ticket ticket, const Frame& frame, LinkPoller::Order order)
{
    // The frame and its counter are in place before the poller is asked, because a verdict other
    // than Queued runs onEnded straight away, which looks the frame up and takes the counter back.
    // ONs are counted in sendOn.
    frames_[ticket] = frame;
    if (!frame.on) ++boards_[frame.board].relays[frame.relay].offsQueued;
    const auto verdict = poller_.queueCommand(frame.board, frame.relay, frame.on, ticket, order);
    if (verdict == LinkPoller::Verdict::Queued) return;
    // Only a deferred frame (a switch-over's turn, an owed OFF) gets here.
    PollEvent event{PollEvent::Kind::CommandEnded, frame.board, {}, {}};
    event.end = {ticket, Outcome::Dropped,
                 verdict == LinkPoller::Verdict::LinkDown ? "link down" : "board offline", std::nullopt, std::nullopt};
    // Before the push, since onEnded may still fill in the event's reason.
    onEnded(event, now_);
    events_.push_back(std::move(event));
}

void SafetyEnvelope::end(std::size_t board, Ticket ticket, Outcome outcome, std::string reason)
{
    PollEvent event{PollEvent::Kind::CommandEnded, board, {}, {}};
    event.end = {ticket, outcome, std::move(reason), std::nullopt, std::nullopt};
    events_.push_back(std::move(event));
}

void SafetyEnvelope::setOwed(Relay& relay, std::optional<Kind> why)
{
    // Only a real change sets owedChanged_, so a repeated ON of a pulse relay does not have the
    // list handed out again.
    if (relay.owed == why) return;
    relay.owed = why;
    owedChanged_ = true;
    if (!why) {
        relay.offDue.reset();
        relay.offQueued = false;
    }
}

// ---- the link ----

void SafetyEnvelope::linkOpened(Time now)
{
    now_ = now;
    poller_.linkOpened(now);
    // Owed OFFs are the first frames on the link, before the boards are
    // even known to answer.
    for (std::size_t b = 0; b < boards_.size(); ++b) sendOwed(b, now, true);
}

void SafetyEnvelope::linkLost(Time now)
{
    now_ = now;
    // Ended frames are settled first, while the groups still hold their phases. What is owed is
    // left alone, so linkOpened can send those OFFs again.
    take(poller_.linkLost(), now);
    for (Group& g : groups_) {
        if (g.waiting) {
            const Waiting w = *std::exchange(g.waiting, std::nullopt);
            end(g.board, w.ticket, Outcome::Dropped, "link lost");
        }
        g.phase = Group::Phase::Idle;
        g.clearing = 0;
        // A count left above zero would make onState pass over this group from then on.
        g.outsideOffs = 0;
    }
}

void SafetyEnvelope::sendOwed(std::size_t board, Time now, bool unknownTimeToo)
{
    for (int r = 0; r < 4; ++r) {
        Relay& relay = boards_[board].relays[r];
        // An ON still queued holds the OFF back: its end sets a new due time for a pulse, or
        // leaves the old one to be acted on then.
        if (!relay.owed || relay.offQueued || relay.onsQueued > 0) continue;
        // With a due time the OFF waits for it. Without one, as after a former run or an ON that
        // was never confirmed, it goes only if unknownTimeToo is set.
        if (relay.offDue ? *relay.offDue > now : !unknownTimeToo) continue;
        // Set before ownFrame: if the frame is dropped at once, onEnded clears the flag, and
        // setting it afterwards would block every later try.
        relay.offQueued = true;
        ownFrame(board, r, false, Frame::Role::Owed, {*relay.owed, {}}, LinkPoller::Order::First);
    }
}

void SafetyEnvelope::timers(Time now)
{
    for (std::size_t b = 0; b < boards_.size(); ++b)
        if (poller_.online(b)) sendOwed(b, now, false);
    for (Group& g : groups_) {
        if (g.phase != Group::Phase::Dead || g.deadUntil > now) continue;
        g.phase = Group::Phase::Idle;
        // Through startSwitch rather than straight to sendOn, as another relay of the group may
        // have come ON during the dead time.
        if (g.waiting) startSwitch(g, *std::exchange(g.waiting, std::nullopt), now);
    }
}

Step SafetyEnvelope::next(Time now)
{
    now_ = now;
    timers(now);
    Step step = poller_.next(now);
    if (step.kind == Step::Kind::Exchange && step.what == Step::What::Command) {
        const auto frame = frames_.find(step.ticket);
        // The moment of leaving, from which onEnded works out the round trip.
        if (frame != frames_.end()) frame->second.sent = now;
    }
    if (step.kind != Step::Kind::Wait) return step;
    // Shortens the poller's wait to the nearest timer: if it would wait 1000 ms and a pulse ends
    // in 300 ms, the step lasts 300 ms. An OFF already queued needs no timer.
    for (const Board& b : boards_)
        for (const Relay& r : b.relays)
            if (r.owed && r.offDue && !r.offQueued) step.until = std::min(step.until, *r.offDue);
    for (const Group& g : groups_)
        if (g.phase == Group::Phase::Dead) step.until = std::min(step.until, g.deadUntil);
    // A timer already due waits for its board to come back, not for ever.
    if (step.until < now) step.until = now + poll_;
    return step;
}

void SafetyEnvelope::finished(const Step& step, const client::Exchange& result, Time now)
{
    now_ = now;
    take(poller_.finished(step, result, now), now);
}

std::vector<PollEvent> SafetyEnvelope::takeEvents() { return std::exchange(events_, {}); }

std::vector<OwedOff> SafetyEnvelope::owedOffs() const
{
    std::vector<OwedOff> out;
    for (std::size_t b = 0; b < boards_.size(); ++b)
        for (int r = 0; r < 4; ++r)
            if (boards_[b].relays[r].owed) out.push_back({b, r, *boards_[b].relays[r].owed});
    return out;
}

std::optional<std::vector<OwedOff>> SafetyEnvelope::owedOffsChanged()
{
    // Reading clears the flag, so each change is handed out once. No value means nothing changed;
    // an empty list means that nothing is owed any more.
    if (!std::exchange(owedChanged_, false)) return std::nullopt;
    return owedOffs();
}

// ---- what the poller tells ----

void SafetyEnvelope::take(std::vector<PollEvent> events, Time now)
{
    for (PollEvent& e : events) {
        switch (e.kind) {
        case PollEvent::Kind::Online: {
            events_.push_back(e);
            Board& board = boards_[e.board];
            // Read before everOnline is set, so the first Online since the start does not count as
            // a return.
            board.returning = board.everOnline;
            board.everOnline = true;
            sendOwed(e.board, now, true);
            break;
        }
        case PollEvent::Kind::State:
            events_.push_back(e);
            onState(e.board, e.state, now);
            break;
        case PollEvent::Kind::CommandEnded:
            // onEnded completes the reason before the event is passed on, so events for whatever
            // it starts next stand ahead of this one in events_.
            onEnded(e, now);
            events_.push_back(std::move(e));
            break;
        default: events_.push_back(std::move(e)); break;
        }
    }
}

void SafetyEnvelope::onState(std::size_t b, const protocol::BoardState& state, Time now)
{
    Board& board = boards_[b];
    const bool atStart = !board.stateSinceStart;
    board.stateSinceStart = true;
    // Before the loop below, which overwrites the relay.known that onReturn compares with the new
    // state.
    if (board.returning) {
        board.returning = false;
        onReturn(b, state, now);
    }
    for (int r = 0; r < 4; ++r) {
        Relay& relay = board.relays[r];
        const bool on = state.relays[r];
        relay.known = on;
        // A frame of ours on its way settles the relay when it ends.
        if (relay.onsQueued > 0 || relay.offsQueued > 0) continue;
        if (!on) {
            relay.onSince.reset();
            relay.foundOn.reset();
            setOwed(relay, std::nullopt);
            continue;
        }
        // Its timer is running already. Setting it again on each poll would push the OFF back for
        // as long as the relay is read ON.
        if (relay.owed && relay.offDue) continue;
        // ON, and not by a command of ours: a pulse relay is pulsed from now
        // (at once when found so at start), a capped one capped from now.
        if (!relay.foundOn && !relay.onSince) {
            relay.foundOn = now;
            relay.foundAtStart = atStart;
        }
        if (relay.settings.pulseMs > 0) {
            setOwed(relay, Kind::Pulse);
            relay.length = Ms(relay.settings.pulseMs);
            relay.offDue = atStart ? now : now + relay.length;
        } else if (relay.settings.maxOnS > 0) {
            setOwed(relay, Kind::MaxOn);
            relay.length = std::chrono::seconds(relay.settings.maxOnS);
            relay.offDue = now + relay.length;
        } else if (relay.owed) {
            // An ON of ours not confirmed (its pulse from now), or owed by a
            // former run and found still ON (at once).
            relay.offDue = atStart || relay.length.count() == 0 ? now : now + relay.length;
        }
    }
    // Two of a group ON: an outside change; the whole group OFF.
    for (Group& g : groups_) {
        // The OFFs of an earlier reading are still on their way; without this check each further
        // poll would queue another set.
        if (g.board != b || g.outsideOffs > 0) continue;
        std::vector<int> on;
        for (int r : g.settings.relays)
            if (state.relays[r]) on.push_back(r);
        if (on.size() < 2) continue;
        for (int r : on) {
            ++g.outsideOffs;
            ownFrame(b, r, false, Frame::Role::Outside, {Kind::Interlock, {}}, LinkPoller::Order::First);
        }
    }
}

void SafetyEnvelope::onReturn(std::size_t b, const protocol::BoardState& state, Time now)
{
    Board& board = boards_[b];
    std::vector<std::pair<int, bool>> actions;
    for (int r = 0; r < 4; ++r) {
        const Relay& relay = board.relays[r];
        const bool found = state.relays[r];
        // Acts only on a difference from the last known state. An owed relay is left out, as its
        // OFF has precedence over any on_return setting.
        if (relay.owed || !relay.known || *relay.known == found) continue;
        std::optional<bool> want;
        switch (relay.settings.onReturn) {
        case RelaySafety::OnReturn::Leave: break;
        case RelaySafety::OnReturn::Off: want = false; break;
        case RelaySafety::OnReturn::On: want = true; break;
        // The state from before the absence: known ON and found OFF means ON again.
        case RelaySafety::OnReturn::Last: want = *relay.known; break;
        }
        if (want && *want != found) actions.emplace_back(r, *want);
    }
    if (actions.empty()) return;
    const bool tooSoon = board.lastReturnAction && now < *board.lastReturnAction + kReturnSpacing;
    // Only an action let through moves the mark, so refused ones do not lengthen the pause. One
    // mark covers all relays handled in this pass.
    if (!tooSoon) board.lastReturnAction = now;
    for (const auto& [r, on] : actions) {
        if (tooSoon) {
            const Ticket ticket = kOwnTickets | ++ownTickets_;
            PollEvent announce{PollEvent::Kind::OwnCommandQueued, b, {}, {}};
            announce.own = {ticket, r, on, {Kind::OnReturn, {}}};
            events_.push_back(std::move(announce));
            end(b, ticket, Outcome::Refused, "one return action per board a minute; the last was less than a minute ago");
            continue;
        }
        own(b, r, on ? SwitchAction::Verb::On : SwitchAction::Verb::Off, Kind::OnReturn, now);
    }
}

std::string SafetyEnvelope::offConfirmed(std::size_t b, int r, std::optional<Time> answered, Time now)
{
    Relay& relay = boards_[b].relays[r];
    const Time at = answered.value_or(now);
    std::string text;
    // The text is put together before the fields it reads are reset below. For a pulse it may read
    // "pulse of 800 ms ended: ON for 812 ms at the board".
    if (relay.onSince) text = "ON for " + duration(between(*relay.onSince, at)) + " at the board";
    else if (relay.foundOn && relay.foundAtStart) text = "found ON when the bridge started";
    else if (relay.foundOn) text = "found ON " + duration(between(*relay.foundOn, at)) + " before";
    else if (relay.owedByLastRun) text = "owed by the bridge's last run";
    relay.owedByLastRun = false;
    if (relay.owed && relay.length.count() > 0)
        text = (*relay.owed == Kind::Pulse ? "pulse of " : "max_on of ") + duration(relay.length) + " ended: " + text;
    relay.onSince.reset();
    relay.foundOn.reset();
    relay.known = false;
    // An ON queued after this OFF owes its own.
    if (relay.onsQueued == 0) setOwed(relay, std::nullopt);
    // Needed although setOwed clears it too: with an ON queued behind, the debt stays but the old
    // due time must not.
    relay.offDue.reset();
    if (relay.group >= 0) groups_[relay.group].lastOff = at;
    return text;
}

void SafetyEnvelope::onEnded(PollEvent& event, Time now)
{
    const auto found = frames_.find(event.end.ticket);
    if (found == frames_.end()) return;
    // A copy, as the entry is erased next and starting a waiting ON adds new ones to frames_.
    const Frame frame = found->second;
    frames_.erase(found);
    CommandEnd& e = event.end;
    Relay& relay = boards_[frame.board].relays[frame.relay];
    Group* group = relay.group >= 0 ? &groups_[relay.group] : nullptr;
    // Done alone is not enough: the state read back must match, and no reading at all is not a
    // match.
    const bool confirmed = e.outcome == Outcome::Done && e.after == frame.on;

    if (frame.on) {
        --relay.onsQueued;
        if (confirmed) {
            relay.known = true;
            relay.foundOn.reset();
            // A repeated plain ON keeps the first time, so it cannot stretch max_on; a pulse
            // starts afresh.
            if (!relay.onSince || frame.pulse) relay.onSince = e.answered.value_or(now);
            // The board switched about half-way through the ON's exchange and
            // will switch about half-way through the OFF's: counted from its
            // OK, the OFF leaves a round trip earlier than pulse after it.
            const Ms roundTrip = frame.sent && e.answered ? between(*frame.sent, *e.answered) : Ms(0);
            if (frame.pulse) {
                // An ON during a pulse restarts it.
                setOwed(relay, Kind::Pulse);
                relay.length = *frame.pulse;
                // Sent at 1000 ms and answered at 1040 ms, a pulse of 800 ms is due OFF at 1040 +
                // 800 - 40 = 1800 ms. The board switches at about 1020 and 1820 ms, which is 800
                // ms apart.
                relay.offDue = *relay.onSince + *frame.pulse - roundTrip;
                if (e.reason.empty()) e.reason = "pulse of " + duration(*frame.pulse);
            } else if (relay.settings.maxOnS > 0 && !relay.offDue) {
                setOwed(relay, Kind::MaxOn);
                relay.length = std::chrono::seconds(relay.settings.maxOnS);
                relay.offDue = *relay.onSince + relay.length - roundTrip;
            }
        } else if (e.after == false && relay.onsQueued == 0 && !relay.offDue) {
            // Only a reading of OFF gets here. Without any reading the relay may be ON, and the
            // OFF stays owed.
            setOwed(relay, std::nullopt);  // it never came ON
        }
        // Confirmed or not, the end of the ON frees the group. A waiting ON then goes through
        // startSwitch, which first clears the relay just switched.
        if (group && group->phase == Group::Phase::Switching) {
            group->phase = Group::Phase::Idle;
            if (group->waiting) startSwitch(*group, *std::exchange(group->waiting, std::nullopt), now);
        }
        return;
    }

    --relay.offsQueued;
    if (frame.role == Frame::Role::Owed) relay.offQueued = false;
    // The reading counts here, not the outcome: a relay read as OFF is settled even if the
    // exchange did not end as Done.
    if (e.after == false) {
        const std::string onTime = offConfirmed(frame.board, frame.relay, e.answered, now);
        if (e.outcome == Outcome::Done && e.reason.empty()) e.reason = onTime;
    } else if (frame.role == Frame::Role::Owed && relay.owed && e.outcome != Outcome::Dropped) {
        // Still owed: again a poll from now (a dropped one first when the
        // link or the board is back).
        relay.offDue = now + poll_;
    }
    if (!group) return;
    switch (frame.role) {
    case Frame::Role::Outside: group->outsideOffs = std::max(0, group->outsideOffs - 1); break;
    case Frame::Role::Clear:
        if (!confirmed && group->clearProblem.empty())
            group->clearProblem = "relay " + std::to_string(frame.relay) + " not confirmed OFF (" +
                                  std::string(outcomeName(e.outcome)) + (e.reason.empty() ? "" : ": " + e.reason) + ")";
        // The count goes down before the phase is looked at, and only the last OFF of a clearing
        // decides how the group goes on.
        if (--group->clearing > 0 || group->phase != Group::Phase::Clearing) break;
        // One relay not confirmed OFF is enough to refuse the waiting ON, since two of the group
        // could otherwise be ON together.
        if (!group->clearProblem.empty()) {
            group->phase = Group::Phase::Idle;
            if (group->waiting) {
                const Waiting w = *std::exchange(group->waiting, std::nullopt);
                end(group->board, w.ticket, Outcome::Refused,
                    "interlock " + relayList(group->settings.relays) + ": " + group->clearProblem);
            }
            break;
        }
        // The dead time counts from the read-back that confirmed the OFF.
        group->phase = Group::Phase::Dead;
        group->deadUntil = now + Ms(group->settings.deadMs);
        // The waiting ON was withdrawn by an OFF meanwhile. A later ON still keeps the dead time,
        // through lastOff in startSwitch.
        if (!group->waiting) group->phase = Group::Phase::Idle;
        break;
    default: break;
    }
}

}  // namespace kestrova::bridge
