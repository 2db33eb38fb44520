#include "tools/kestrova-bridge/bridge.h"

namespace kestrova::bridge {

namespace {

std::string bits(const std::array<bool, 4>& values)
{
    std::string text;
    for (bool v : values) text += v ? '1' : '0';
    return text;
}

std::string_view onOff(bool on) { return on ? kOn : kOff; }

}  // namespace

Bridge::Bridge(const Config& config, MqttClient& mqtt, const Log& log, std::string bridgeVersion)
    : settings_(config.mqtt), mqtt_(mqtt), log_(log), topics_{config.mqtt.baseTopic},
      bridgeVersion_(std::move(bridgeVersion))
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

void Bridge::publishDiscovery(const Board& board)
{
    if (!settings_.discovery) return;
    const DiscoveryContext context{topics_, settings_.discoveryPrefix, bridgeVersion_};
    for (const DiscoveryMessage& m : discoveryFor(context, board.name, board.version)) publish(m.topic, m.payload);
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
    mqtt_.subscribe(topics_.commandFilter());
    if (settings_.discovery) mqtt_.subscribe(settings_.discoveryPrefix + "/status");
    publish(topics_.bridgeStatus(), kOnline);
    for (const Board& board : boards_) {
        publishDiscovery(board);
        publishBoard(board);
    }
}

void Bridge::disconnected()
{
    const std::lock_guard guard(lock_);
    connected_ = false;
}

void Bridge::message(std::string_view topic, std::string_view payload, bool retained)
{
    if (settings_.discovery && topic == settings_.discoveryPrefix + "/status") {
        if (payload != kOnline) return;
        const std::lock_guard guard(lock_);
        log_("Home Assistant is online: discovery published again");
        for (const Board& board : boards_) publishDiscovery(board);
        return;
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
        log_("ignored " + what + ": a retained command (publish commands without retain)");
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
    publishDiscovery(board);
}

void Bridge::stopping()
{
    const std::lock_guard guard(lock_);
    for (Board& board : boards_) {
        board.online = false;
        publish(topics_.boardStatus(board.name), kOffline);
    }
    publish(topics_.bridgeStatus(), kOffline);
}

}  // namespace kestrova::bridge
