#include "testing/sim_platform.h"

#include <algorithm>

namespace kestrova::testing {

class SimPlatform::Engine : public TimerEngine {
public:
    Engine(SimPlatform& owner, std::function<void()> onTick) : owner_(owner), onTick_(std::move(onTick))
    {
        owner_.engines_.push_back(this);
    }
    ~Engine() override
    {
        auto& list = owner_.engines_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    void start(int intervalMs) override
    {
        interval = intervalMs;
        due = owner_.now_ + intervalMs;
        sequence = ++owner_.startSequence_;
        running = true;
    }
    void stop() override { running = false; }

    void fire()
    {
        due += interval;  // the next tick is one interval after this one
        onTick_();
    }

    bool running = false;
    int interval = 0;
    std::int64_t due = 0;
    std::uint64_t sequence = 0;

private:
    SimPlatform& owner_;
    std::function<void()> onTick_;
};

SimPlatform::SimPlatform() = default;
SimPlatform::~SimPlatform() = default;

std::unique_ptr<TimerEngine> SimPlatform::createTimerEngine(std::function<void()> onTick)
{
    // As on Qt, every tick is a handler entry point: an escaping exception ends
    // the tick and goes to the standard exception display.
    return std::make_unique<Engine>(*this, [this, cb = std::move(onTick)] { guarded(cb); });
}

void SimPlatform::post(std::function<void()> event) { posted_.push_back(std::move(event)); }

void SimPlatform::runPosted()
{
    while (!posted_.empty()) {
        auto event = std::move(posted_.front());
        posted_.pop_front();
        event();
    }
}

bool SimPlatform::runOneDue(std::int64_t limit)
{
    Engine* next = nullptr;
    for (Engine* e : engines_) {
        if (!e->running || e->due > limit) continue;
        if (!next || e->due < next->due || (e->due == next->due && e->sequence < next->sequence)) next = e;
    }
    if (!next) return false;
    now_ = std::max(now_, next->due);
    next->fire();
    return true;
}

void SimPlatform::processMessages()
{
    if (onProcessMessages) onProcessMessages();
    // The clock does not move inside a nested loop; only what is due now runs.
    do {
        runPosted();
    } while (runOneDue(now_));
}

void SimPlatform::advance(std::int64_t ms)
{
    const std::int64_t target = now_ + ms;
    do {
        runPosted();
    } while (runOneDue(target));
    now_ = target;
    runPosted();
}

std::int64_t SimPlatform::nextTickAt() const
{
    std::int64_t best = -1;
    for (const Engine* e : engines_)
        if (e->running && (best < 0 || e->due < best)) best = e->due;
    return best;
}

void SimPlatform::showMessage(const std::string& text, MessageIcon icon)
{
    messages.push_back({text, icon, now_});
    ++openBoxes;
    if (onMessageBox) {
        const Message shown = messages.back();  // a nested box may grow the list
        onMessageBox(shown);
    }
    else
        processMessages();
    --openBoxes;
}

}  // namespace kestrova::testing
