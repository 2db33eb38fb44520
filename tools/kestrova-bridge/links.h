#pragma once
// Every link's worker, and commands routed to the worker of the board's link.
#include "tools/kestrova-bridge/bridge.h"
#include "tools/kestrova-bridge/link_worker.h"

#include <memory>
#include <vector>

namespace kestrova::bridge {

class Links : public CommandTarget {
public:
    // stateDir: where owed OFFs are kept across runs (empty: not kept).
    Links(const Config& config, Bridge& bridge, const Log& log, const std::string& stateDir = {});
    void start();
    void stop();
    Admission command(const SwitchRequest& request, Ticket ticket) override;

private:
    std::vector<std::unique_ptr<LinkWorker>> workers_;
    std::vector<std::pair<LinkWorker*, std::size_t>> boards_;  // by index in the file
};

}  // namespace kestrova::bridge
