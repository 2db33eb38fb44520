/*
 * Keeps the last known state of the boards and publishes its changes on MQTT, and turns command
 * messages into switch requests for the boards' links. News from a link updates boards_ and is
 * published if connected; connected() sends the whole picture again, so nothing is queued here
 * while the broker is away. A command waits in inFlight_ under its ticket and leaves with one
 * audit record when commandEnded(), a refusal by the link or stopping() takes it out. One mutex
 * guards this state, and it is released before the link or the online callback is called.
 */
#include "tools/kestrova-bridge/bridge.h"

#include <cstdio>
#include <random>
#include <utility>

namespace kestrova::bridge {

namespace {

std::string bits(const std::array<bool, 4>& values)
{
    std::string text;
    for (bool v : values) text += v ? '1' : '0';
    return text;
}

std::string_view onOff(bool on) { return on ? kOn : kOff; }

// Home Assistant's advice: not every bridge at once after its restart.
std::chrono::milliseconds randomUpToFiveSeconds()
{
    static std::mt19937 random{std::random_device{}()};
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 5000)(random));
}

}  // namespace

// Boards are numbered across all links in the order of the configuration, and that index is how
// links and requests name a board from then on. With two links of two boards each, the second
// link's first board is 2.
Bridge::Bridge(const Config& config, MqttClient& mqtt, const Log& log, std::string bridgeVersion)
    : settings_(config.mqtt), mqtt_(mqtt), log_(log), topics_{config.mqtt.baseTopic},
      discovery_(config, std::move(bridgeVersion)), clock_(&std::chrono::steady_clock::now),
      delay_(&randomUpToFiveSeconds)
{
    setWallClock([] { return std::chrono::system_clock::now(); });
    for (const LinkSettings& link : config.links) {
        for (const BoardSettings& b : link.boards) {
            byName_.emplace(b.name, boards_.size());
            Board board;
            board.name = b.name;
            board.link = link.name;
            boards_.push_back(board);
        }
    }
}

// Needs lock_ held. While disconnected the message is dropped, not kept: a board's values are
// stored in boards_, and connected() publishes them from there.
void Bridge::publish(const std::string& topic, std::string_view payload)
{
    if (connected_) mqtt_.publish(topic, std::string(payload), true);
}

void Bridge::setTiming(Clock clock, Delay delay)
{
    const std::lock_guard guard(lock_);
    clock_ = std::move(clock);
    delay_ = std::move(delay);
}

void Bridge::publishDiscovery(std::size_t index)
{
    Board& board = boards_[index];
    // announced stays false when this returns early, so the next boardPolled() or connected()
    // tries again.
    if (!settings_.discovery || !connected_ || !board.polled) return;
    for (const DiscoveryMessage& m : discovery_.board(index, board.version)) publish(m.topic, m.payload);
    board.announced = true;
}

void Bridge::announceAll()
{
    if (!settings_.discovery) return;
    const DiscoveryMessage self = discovery_.bridge();
    publish(self.topic, self.payload);
    for (std::size_t n = 0; n < boards_.size(); ++n) publishDiscovery(n);
}

// An offline board's last known states are sent as well, since going offline does not clear them;
// a board never read gets no relay or input messages.
void Bridge::publishBoard(const Board& board)
{
    publish(topics_.boardStatus(board.name), board.online ? kOnline : kOffline);
    if (board.version) publish(topics_.version(board.name), *board.version);
    if (!board.state) return;
    for (int n = 0; n < kRelays; ++n) publish(topics_.relay(board.name, n), onOff(board.state->relays[n]));
    for (int n = 0; n < kInputs; ++n) publish(topics_.input(board.name, n), onOff(board.state->inputs[n]));
}

void Bridge::connected()
{
    const std::lock_guard guard(lock_);
    // Set first, because publish() drops everything until then.
    connected_ = true;
    announceAgainAt_.reset();
    mqtt_.subscribeCommands(topics_.commandFilter());
    mqtt_.subscribeCommands(topics_.userCommandFilter());
    mqtt_.subscribe(topics_.bridgeStatus());
    mqtt_.subscribeCommands(topics_.pulseFilter());
    mqtt_.subscribeCommands(topics_.userPulseFilter());
    if (settings_.discovery) mqtt_.subscribe(settings_.discoveryPrefix + "/status");
    publish(topics_.bridgeStatus(), kOnline);
    if (!instanceRecord_.empty()) publish(topics_.bridgeRecord(), instanceRecord_);
    for (Board& board : boards_) {
        // A new connection starts discovery afresh; a board still in its first poll is passed over
        // here and announced by boardPolled().
        board.announced = false;
        publishBoard(board);
    }
    announceAll();
}

void Bridge::disconnected()
{
    const std::lock_guard guard(lock_);
    connected_ = false;
}

// Sorts a message by topic: Home Assistant's status, the bridge's own status, the echo of a
// cleared command, then commands. lock_ is taken in short blocks, because refuse() and ask() lock
// it themselves and one thread must not lock it twice.
void Bridge::message(std::string_view topic, std::string_view payload, bool retained,
                     const MessageProperties& properties)
{
    if (settings_.discovery && topic == settings_.discoveryPrefix + "/status") {
        // A retained birth message is old news: only a live one means
        // Home Assistant has just started.
        if (payload != kOnline || retained) return;
        const std::lock_guard guard(lock_);
        if (announceAgainAt_) return;
        const auto delay = delay_();
        announceAgainAt_ = clock_() + delay;
        log_("Home Assistant is online: discovery again in " + std::to_string(delay.count()) + " ms");
        return;
    }
    if (topic == topics_.bridgeStatus()) {
        // A late last will of the bridge this one took over from.
        const std::lock_guard guard(lock_);
        // stopping() publishes offline itself, and that can come back here through the
        // subscription; without the check it would be answered with online.
        if (payload == kOffline && connected_ && !stopping_) {
            log_(topics_.bridgeStatus() + " said offline (an earlier bridge's last will): online again");
            publish(topics_.bridgeStatus(), kOnline);
        }
        return;
    }
    if (payload.empty()) {
        const std::lock_guard guard(lock_);
        // The echo of a retained command this bridge cleared.
        if (const auto cleared = clearing_.find(topic); cleared != clearing_.end()) {
            clearing_.erase(cleared);
            return;
        }
    }
    const CommandReading reading = readCommand(topics_, topic, payload);
    if (!reading.commandTopic) {
        log_("ignored " + printable(topic) + ": " + reading.problem);
        return;
    }
    // From here on every message ends in one record.
    MessageProperties answer = properties;
    if (!answer.responseTopic.empty() && !answerable(answer.responseTopic)) {
        log_("no answer to " + printable(answer.responseTopic) +
             ": a response topic must be outside the bridge's own topics and without wildcards");
        answer.responseTopic.clear();
    }
    std::string id;
    if (answer.correlationData && !answer.correlationData->empty()) {
        id = idText(*answer.correlationData);
    } else {
        const std::lock_guard guard(lock_);
        id = makeId();
    }
    if (!reading.command) return refuse(reading, reading.problem, id, answer);
    // A retained command was asked for at some time before this connect:
    // a relay must not switch long after it was asked.
    if (retained) {
        {
            const std::lock_guard guard(lock_);
            // Noted before the publish, so the empty echo is recognised however soon it arrives.
            clearing_.emplace(topic);
            mqtt_.publish(std::string(topic), "", true);
        }
        return refuse(reading, "a retained command (publish commands without retain); cleared", id, answer);
    }
    const auto found = byName_.find(reading.board);
    if (found == byName_.end()) return refuse(reading, "no board named " + printable(reading.board), id, answer);
    const RelayCommand& c = *reading.command;
    SwitchRequest request;
    request.board = found->second;
    request.relay = c.relay;
    request.action.verb = c.pulse ? SwitchAction::Verb::Pulse : c.on ? SwitchAction::Verb::On : SwitchAction::Verb::Off;
    if (c.pulse) request.action.pulse = *c.pulse;
    request.source = {CommandSource::Kind::Mqtt, c.user};
    ask({request, id, answer});
}

// A level covers itself and what lies below it: with base home, both home and home/audit are
// inside but homeoffice/x is not. Topics starting with $ are reserved for the broker, and MQTT
// allows no wildcard in a published topic.
bool Bridge::answerable(std::string_view topic) const
{
    const auto inside = [&](const std::string& level) { return topic == level || topic.starts_with(level + "/"); };
    return !topic.starts_with("$") && topic.find_first_of("+#") == std::string_view::npos && !inside(topics_.base) &&
           !inside(settings_.discoveryPrefix);
}

// Stores the command under a new ticket, hands it to the link, and records it at once if the link
// does not queue it. The ticket is registered first and the lock released before the call, as
// commandEnded() may run on another thread, or inside the call, and needs both.
void Bridge::ask(Ask ask)
{
    Ticket ticket;
    const SwitchRequest& request = ask.request;
    {
        const std::lock_guard guard(lock_);
        if (ask.id.empty()) ask.id = makeId();
        ticket = ++sequence_;
        const Board& board = boards_[request.board];
        // ask is copied, not moved: request refers into it and is still used below.
        InFlight command{ask, {}, {}};
        if (board.state) command.before = board.state->relays[request.relay];
        switch (request.action.verb) {
        case SwitchAction::Verb::On:
        case SwitchAction::Verb::Pulse: command.asked = true; break;
        case SwitchAction::Verb::Off: command.asked = false; break;
        case SwitchAction::Verb::Toggle:
            // A toggle is recorded as the value it should lead to: last known ON means asked OFF.
            // With no state known, asked stays empty.
            if (command.before) command.asked = !*command.before;
            break;
        }
        // Known before the link can answer: the outcome may come at once.
        inFlight_.emplace(ticket, command);
    }
    const Admission admission =
        target_ ? target_->command(request, ticket) : Admission{LinkPoller::Verdict::LinkDown, {}};
    if (admission.verdict == LinkPoller::Verdict::Queued) return;
    const std::lock_guard guard(lock_);
    // Whoever extracts the ticket writes the record, which keeps it to one per command.
    auto node = inFlight_.extract(ticket);
    if (node.empty()) return;  // ended already, through commandEnded
    const Board& board = boards_[request.board];
    switch (admission.verdict) {
    case LinkPoller::Verdict::Refused: recordOutcome(node.mapped(), Outcome::Refused, admission.reason, {}); break;
    case LinkPoller::Verdict::BoardOffline:
        recordOutcome(node.mapped(), Outcome::Dropped, "board " + board.name + " is offline", {});
        break;
    default: recordOutcome(node.mapped(), Outcome::Dropped, "link " + board.link + " is down", {}); break;
    }
}

// The ticket comes with the command, and this has to run before the outcome is reported, so that
// commandEnded() finds the entry and boardState() does not take the switch for an external change.
void Bridge::ownCommand(std::size_t board, const OwnCommand& command)
{
    const std::lock_guard guard(lock_);
    Ask ask;
    ask.request.board = board;
    ask.request.relay = command.relay;
    ask.request.action.verb = command.on ? SwitchAction::Verb::On : SwitchAction::Verb::Off;
    ask.request.source = command.source;
    ask.id = makeId();
    InFlight flight{ask, command.on, {}};
    if (boards_[board].state) flight.before = boards_[board].state->relays[command.relay];
    inFlight_.emplace(command.ticket, flight);
}

void Bridge::request(const SwitchRequest& request)
{
    {
        const std::lock_guard guard(lock_);
        const Board& board = boards_[request.board];
        // A toggle needs a state to turn over; the link's envelope takes the rest.
        if (request.action.verb == SwitchAction::Verb::Toggle && !board.state) {
            AuditRecord r;
            r.time = wallClock_();
            r.board = board.name;
            r.relay = request.relay;
            r.result = Outcome::Refused;
            r.reason = "toggle: the relay's state is not known yet";
            r.source = request.source;
            r.id = makeId();
            record(r, {});
            return;
        }
    }
    ask({request, {}, {}});
}

void Bridge::commandEnded(std::size_t, const CommandEnd& end)
{
    const std::lock_guard guard(lock_);
    auto node = inFlight_.extract(end.ticket);
    if (node.empty()) return;
    recordOutcome(node.mapped(), end.outcome, end.reason, end.after);
}

// The time is that of the outcome, while before was taken when the command was asked. An empty
// reason becomes null.
void Bridge::recordOutcome(const InFlight& command, Outcome outcome, std::string reason, std::optional<bool> after)
{
    const Ask& a = command.ask;
    AuditRecord r;
    r.time = wallClock_();
    r.board = boards_[a.request.board].name;
    r.relay = a.request.relay;
    r.asked = command.asked;
    r.result = outcome;
    if (!reason.empty()) r.reason = std::move(reason);
    r.before = command.before;
    r.after = after;
    r.source = a.request.source;
    r.id = a.id;
    record(r, a.answer);
}

void Bridge::refuse(const CommandReading& reading, std::string reason, const std::string& id,
                    const MessageProperties& answer)
{
    const std::lock_guard guard(lock_);
    AuditRecord r;
    r.time = wallClock_();
    r.board = reading.board;
    r.relay = reading.relay;
    if (reading.command) r.asked = reading.command->on;
    r.result = Outcome::Refused;
    r.reason = std::move(reason);
    r.source = {CommandSource::Kind::Mqtt, reading.user};
    r.id = id;
    record(r, answer);
}

void Bridge::record(const AuditRecord& record, const MessageProperties& answer)
{
    const std::string json = record.json();
    log_("audit " + json);
    // Records are not kept for a later connect; the log line above is then the only trace.
    if (!connected_) return;
    mqtt_.publishRecord(topics_.audit(), json, {});
    if (!answer.responseTopic.empty()) mqtt_.publishRecord(answer.responseTopic, json, answer.correlationData);
}

// Holds only while the command is in inFlight_, so the link has to report the new state before the
// outcome: once commandEnded() has run, the same change counts as external. A command without a
// known asked value explains nothing, as an empty optional equals neither true nor false.
bool Bridge::explained(std::size_t board, int relay, bool value) const
{
    for (const auto& [ticket, command] : inFlight_)
        if (command.ask.request.board == board && command.ask.request.relay == relay && command.asked == value)
            return true;
    return false;
}

void Bridge::setWallClock(WallClock clock)
{
    const std::lock_guard guard(lock_);
    wallClock_ = std::move(clock);
    // Ids made in different runs differ by the run's start, in milliseconds.
    const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(wallClock_().time_since_epoch()).count();
    // Sixteen hex digits and the terminator fit; a start of 1000 ms gives prefix 3e8 and ids such
    // as 3e8-1.
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%llx", static_cast<unsigned long long>(start));
    idPrefix_ = prefix;
}

// Needs lock_ held: the counter is shared with the tickets.
std::string Bridge::makeId() { return idPrefix_ + "-" + std::to_string(++sequence_); }

void Bridge::boardOnline(std::size_t index, bool online)
{
    {
        const std::lock_guard guard(lock_);
        Board& board = boards_[index];
        if (board.online == online) return;
        board.online = online;
        publish(topics_.boardStatus(board.name), online ? kOnline : kOffline);
    }
    // Called without lock_, since the callback may call request(), which takes it.
    if (online && onOnline_) onOnline_(index);
}

// Publishes only the relays and inputs that differ, or all of them on the first state. Then looks
// for relay changes no command accounts for: from 0000 to 0100 with nothing on its way, relay 1
// gets an external record with before OFF and after ON.
void Bridge::boardState(std::size_t index, const protocol::BoardState& state)
{
    const std::lock_guard guard(lock_);
    Board& board = boards_[index];
    if (board.state == state) return;
    for (int n = 0; n < kRelays; ++n)
        if (!board.state || board.state->relays[n] != state.relays[n])
            publish(topics_.relay(board.name, n), onOff(state.relays[n]));
    for (int n = 0; n < kInputs; ++n)
        if (!board.state || board.state->inputs[n] != state.inputs[n])
            publish(topics_.input(board.name, n), onOff(state.inputs[n]));
    const std::optional<protocol::BoardState> before = std::exchange(board.state, state);
    log_("board " + board.name + ": inputs " + bits(state.inputs) + " relays " + bits(state.relays));
    // A relay that changed with no command on its way for that value: another
    // tool switched it, or the board started afresh.
    if (!before) return;
    for (int n = 0; n < kRelays; ++n) {
        if (before->relays[n] == state.relays[n] || explained(index, n, state.relays[n])) continue;
        AuditRecord r;
        r.time = wallClock_();
        r.board = board.name;
        r.relay = n;
        r.before = before->relays[n];
        r.after = state.relays[n];
        r.source = {CommandSource::Kind::External, {}};
        r.id = makeId();
        record(r, {});
    }
}

void Bridge::boardVersion(std::size_t index, const std::string& version)
{
    const std::lock_guard guard(lock_);
    Board& board = boards_[index];
    if (board.version == version) return;
    board.version = version;
    log_("board " + board.name + ": version " + printable(version));
    publish(topics_.version(board.name), version);
}

void Bridge::boardPolled(std::size_t index)
{
    const std::lock_guard guard(lock_);
    Board& board = boards_[index];
    if (board.polled && board.announced) return;
    board.polled = true;
    if (!board.announced) publishDiscovery(index);
}

void Bridge::tick(std::chrono::steady_clock::time_point now)
{
    const std::lock_guard guard(lock_);
    if (!announceAgainAt_ || now < *announceAgainAt_) return;
    // Cleared, or every later tick would publish again.
    announceAgainAt_.reset();
    log_("discovery published again");
    announceAll();
}

// Call once the links have stopped and while the broker is still connected: a later boardOnline()
// could publish online again, and without a connection nothing here is sent.
void Bridge::stopping()
{
    const std::lock_guard guard(lock_);
    stopping_ = true;
    // The links have stopped: what was on its way has no outcome to come.
    for (const auto& [ticket, command] : std::exchange(inFlight_, {}))
        recordOutcome(command, Outcome::Dropped, "bridge stopping", {});
    for (Board& board : boards_) {
        board.online = false;
        publish(topics_.boardStatus(board.name), kOffline);
    }
    publish(topics_.bridgeStatus(), kOffline);
}

}  // namespace kestrova::bridge
