/*
 * Turns each board's successive input readings into switch requests. The constructor keeps one
 * watch per rule on its boards, stateRead() moves those watches on and returns what the settled
 * edges ask for, and boardLost() makes them start afresh.
 */
#include "tools/kestrova-bridge/input_rules.h"

namespace kestrova::bridge {

namespace {

bool fires(RuleSettings::Edge edge, bool rose)
{
    switch (edge) {
    case RuleSettings::Edge::Rising: return rose;
    case RuleSettings::Edge::Falling: return !rose;
    case RuleSettings::Edge::Change: return true;
    }
    return false;
}

}  // namespace

InputRules::InputRules(const std::vector<RuleSettings>& rules, std::size_t firstBoard, std::size_t boards)
{
    for (const RuleSettings& r : rules)
        if (r.board >= firstBoard && r.board < firstBoard + boards) watches_.push_back({r, std::nullopt, 0});
}

std::vector<SwitchRequest> InputRules::stateRead(std::size_t board, const std::array<bool, 4>& inputs)
{
    std::vector<SwitchRequest> out;
    for (Watch& w : watches_) {
        if (w.rule.board != board) continue;
        const bool value = inputs[static_cast<std::size_t>(w.rule.input)];
        if (!w.settled || *w.settled == value) {
            w.settled = value;
            w.run = 0;
            continue;
        }
        // With samples 3 and OFF settled, ON, ON, ON gives run 1, 2, 3 and settles on the third;
        // ON, OFF, ON leaves run at 1, as the OFF zeroes it.
        if (++w.run < w.rule.samples) continue;
        // Settled before the edge test, so that an edge the rule does not ask for still sets where
        // the next one starts.
        w.settled = value;
        w.run = 0;
        if (!fires(w.rule.edge, value)) continue;
        const RelayAction& a = w.rule.action;
        out.push_back({a.board, a.relay, a.action, {CommandSource::Kind::Rule, w.rule.name}});
    }
    return out;
}

void InputRules::boardLost(std::size_t board)
{
    for (Watch& w : watches_)
        if (w.rule.board == board) {
            w.settled.reset();
            w.run = 0;
        }
}

}  // namespace kestrova::bridge
