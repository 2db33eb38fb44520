/*
 * Gives each configured link a worker and turns a board's index in the file into that worker and
 * the board's index within its link.
 */
#include "tools/kestrova-bridge/links.h"

#include "tools/kestrova-bridge/state_dir.h"

namespace kestrova::bridge {

Links::Links(const Config& config, Bridge& bridge, const Log& log, const std::string& stateDir)
{
    for (const LinkSettings& link : config.links) {
        std::optional<OwedOffFile> owed;
        if (!stateDir.empty()) {
            std::vector<std::string> names;
            for (const BoardSettings& b : link.boards) names.push_back(b.name);
            owed.emplace(owedOffPath(stateDir, config.file, link.name), names);
        }
        // boards_.size() is read before this link's boards are added, so it is the index of its
        // first one: after a link of two boards, the next link starts at 2.
        workers_.push_back(std::make_unique<LinkWorker>(link, boards_.size(), config.rules, bridge, log, std::move(owed)));
        for (std::size_t n = 0; n < link.boards.size(); ++n) boards_.emplace_back(workers_.back().get(), n);
    }
}

void Links::start()
{
    for (auto& w : workers_) w->start();
}

void Links::stop()
{
    // Each stop() joins its thread before the next worker is told to stop.
    for (auto& w : workers_) w->stop();
}

Admission Links::command(const SwitchRequest& request, Ticket ticket)
{
    SwitchRequest local = request;
    local.board = boards_[request.board].second;
    return boards_[request.board].first->command(local, ticket);
}

}  // namespace kestrova::bridge
