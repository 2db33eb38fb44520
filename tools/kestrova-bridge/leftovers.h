#pragma once
// Nothing left behind: what this configuration keeps retained, what a bridge
// on this base published that it no longer does (found on the broker at
// start, or named in the list an earlier run left in the state directory),
// and retained commands, which are cleared and never carried out. Only the
// bridge's own topics qualify: other bases (kestrova_x beside kestrova, or
// kestrova/sub under it), other nodes' discovery and anything of a shape the
// bridge never publishes stay. Pure.
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/discovery.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrova::bridge {

// Every topic this configuration publishes retained.
std::set<std::string> retainedTopics(const Config& config, const Discovery& discovery);

// What the start-up survey subscribes to: the base, and the discovery topics
// of the kinds the bridge publishes.
std::vector<std::string> surveyFilters(const MqttSettings& mqtt);

// The topics to clear: found (topic -> payload, retained on the broker under
// the survey's filters) and remembered (an earlier run's list) that the
// bridge published and produced does not hold, and every retained command.
std::vector<std::string> leftovers(const MqttSettings& mqtt, const std::set<std::string>& produced,
                                   const std::set<std::string>& remembered,
                                   const std::map<std::string, std::string>& found);

}  // namespace kestrova::bridge
