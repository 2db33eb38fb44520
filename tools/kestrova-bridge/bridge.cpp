#include "tools/kestrova-bridge/bridge.h"

#include <random>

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

Bridge::Bridge(const Config& config, MqttClient& mqtt, const Log& log, std::string bridgeVersion)
    : settings_(config.mqtt), mqtt_(mqtt), log_(log), topics_{config.mqtt.baseTopic},
      discovery_(config, std::move(bridgeVersion)), clock_(&std::chrono::steady_clock::now),
      delay_(&randomUpToFiveSeconds)
{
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
    connected_ = true;
    announceAgainAt_.reset();
    mqtt_.subscribe(topics_.commandFilter());
    mqtt_.subscribe(topics_.bridgeStatus());
    if (settings_.discovery) mqtt_.subscribe(settings_.discoveryPrefix + "/status");
    publish(topics_.bridgeStatus(), kOnline);
    if (!instanceRecord_.empty()) publish(topics_.bridgeRecord(), instanceRecord_);
    for (Board& board : boards_) {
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

void Bridge::message(std::string_view topic, std::string_view payload, bool retained)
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
    const std::string what = std::string(topic) + " " + printable(payload);
    const CommandReading reading = readCommand(topics_, topic, payload);
    if (!reading.command) {
        log_("ignored " + printable(topic) + ": " + reading.problem);
        return;
    }
    const RelayCommand& c = *reading.command;
    // A retained command was asked for at some time before this connect:
    // a relay must not switch long after it was asked.
    if (retained) {
        log_("ignored " + what + ": a retained command (publish commands without retain); cleared");
        const std::lock_guard guard(lock_);
        clearing_.emplace(topic);
        mqtt_.publish(std::string(topic), "", true);
        return;
    }
    const auto found = byName_.find(c.board);
    if (found == byName_.end()) {
        log_("ignored " + what + ": no board named " + printable(c.board));
        return;
    }
    const std::string& name = boards_[found->second].name;
    const std::string& link = boards_[found->second].link;
    switch (target_ ? target_->command(found->second, c.relay, c.on) : LinkPoller::Verdict::LinkDown) {
    case LinkPoller::Verdict::Queued:
        log_("board " + name + ": relay " + std::to_string(c.relay) + " " + std::string(onOff(c.on)) + " asked");
        break;
    case LinkPoller::Verdict::BoardOffline: log_("dropped " + what + ": board " + name + " is offline"); break;
    case LinkPoller::Verdict::LinkDown: log_("dropped " + what + ": link " + link + " is down"); break;
    }
}

void Bridge::boardOnline(std::size_t index, bool online)
{
    const std::lock_guard guard(lock_);
    Board& board = boards_[index];
    if (board.online == online) return;
    board.online = online;
    publish(topics_.boardStatus(board.name), online ? kOnline : kOffline);
}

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
    board.state = state;
    log_("board " + board.name + ": inputs " + bits(state.inputs) + " relays " + bits(state.relays));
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
    announceAgainAt_.reset();
    log_("discovery published again");
    announceAll();
}

void Bridge::stopping()
{
    const std::lock_guard guard(lock_);
    stopping_ = true;
    for (Board& board : boards_) {
        board.online = false;
        publish(topics_.boardStatus(board.name), kOffline);
    }
    publish(topics_.bridgeStatus(), kOffline);
}

}  // namespace kestrova::bridge
