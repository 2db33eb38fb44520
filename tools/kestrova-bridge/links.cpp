#include "tools/kestrova-bridge/links.h"

namespace kestrova::bridge {

Links::Links(const Config& config, Bridge& bridge, const Log& log)
{
    for (const LinkSettings& link : config.links) {
        workers_.push_back(std::make_unique<LinkWorker>(link, boards_.size(), config.rules, bridge, log));
        for (std::size_t n = 0; n < link.boards.size(); ++n) boards_.emplace_back(workers_.back().get(), n);
    }
}

void Links::start()
{
    for (auto& w : workers_) w->start();
}

void Links::stop()
{
    for (auto& w : workers_) w->stop();
}

LinkPoller::Verdict Links::command(std::size_t board, int relay, bool on, Ticket ticket)
{
    return boards_[board].first->command(boards_[board].second, relay, on, ticket);
}

}  // namespace kestrova::bridge
