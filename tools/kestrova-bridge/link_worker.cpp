/*
 * Runs one link on a thread of its own: a loop opens the link, asks the envelope for the next
 * step, does that exchange and hands the result back, until stop(). The thread shares the envelope
 * and the stop flag with callers of command(), under one mutex. Events are taken under that mutex
 * but reported after it is released, since a report may come back through the bridge into
 * command(). Owed OFFs read at construction seed the envelope, and changes to them are written out
 * from the loop.
 */
#include "tools/kestrova-bridge/link_worker.h"

#include "tools/board-client/serial_link.h"
#include "tools/board-client/tcp_link.h"

#include <algorithm>

namespace kestrova::bridge {

using std::chrono::steady_clock;

// envelope_ reads its first owed OFFs through owed_, which works because the header declares owed_
// first: members are built in declaration order. bridge and log are kept as references and must
// outlive the worker.
LinkWorker::LinkWorker(const LinkSettings& settings, std::size_t firstBoard, const std::vector<RuleSettings>& rules,
                       Bridge& bridge, const Log& log, std::optional<OwedOffFile> owed)
    : settings_(settings), firstBoard_(firstBoard), bridge_(bridge), log_(log), owed_(std::move(owed)),
      envelope_(settings, owed_ ? owed_->read() : std::vector<OwedOff>{}), rules_(rules, firstBoard, settings.boards.size()),
      lastPollError_(settings.boards.size())
{
    for (const OwedOff& o : envelope_.owedOffs())
        log_("board " + settings.boards[o.board].name + ": relay " + std::to_string(o.relay) +
             " owes an OFF from the last run: sent first");
}

// A std::thread destroyed while still joinable ends the program, so the thread is joined here even
// if nobody called stop().
LinkWorker::~LinkWorker() { stop(); }

void LinkWorker::start()
{
    thread_ = std::thread([this] { run(); });
}

void LinkWorker::stop()
{
    {
        // Set under the lock, so the flag cannot change between a waiter's check and its sleep,
        // which would lose the wake-up.
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Not joinable if start() was never called or an earlier stop() has joined already.
    if (thread_.joinable()) thread_.join();
}

Admission LinkWorker::command(const SwitchRequest& request, Ticket ticket)
{
    Admission admission;
    std::vector<PollEvent> events;
    {
        const std::lock_guard guard(lock_);
        admission = envelope_.request(request, ticket, steady_clock::now());
        events = takeEvents();
    }
    // A request may end another (a switch-over's waiting ON replaced).
    report(events);
    if (admission.verdict == LinkPoller::Verdict::Queued) wake_.notify_all();
    return admission;
}

std::vector<PollEvent> LinkWorker::takeEvents() { return envelope_.takeEvents(); }

// Takes the changed list under the lock but writes it afterwards, so a slow disk does not hold up
// command(). Without a change or a file nothing is written; a failed write is logged and the
// caller goes on.
void LinkWorker::keepOwed()
{
    std::optional<std::vector<OwedOff>> changed;
    {
        const std::lock_guard guard(lock_);
        changed = envelope_.owedOffsChanged();
    }
    if (!changed || !owed_) return;
    std::string error;
    if (!owed_->write(*changed, error)) log_("link " + settings_.name + ": " + error + " (owed OFFs not kept)");
}

std::unique_ptr<client::Link> LinkWorker::open(std::string& error) const
{
    if (const auto* serial = std::get_if<client::SerialTarget>(&settings_.target)) return client::openSerial(*serial, error);
    // A connection that takes longer than the larger of a poll's time-out
    // and one second is as good as refused.
    const auto wait = std::chrono::milliseconds(std::max(settings_.timeoutMs, 1000));
    // With a time-out of 300 ms the connection gets 1000 ms, with 2500 ms it gets 2500 ms.
    return client::connectTcp(std::get<client::TcpTarget>(settings_.target), steady_clock::now() + wait, error);
}

bool LinkWorker::waitUntil(steady_clock::time_point until)
{
    std::unique_lock guard(lock_);
    // The predicate sends the thread back to sleep after a notify from command(), so a command
    // does not cut a back-off short.
    wake_.wait_until(guard, until, [&] { return stopping_; });
    return !stopping_;
}

void LinkWorker::report(const std::vector<PollEvent>& events)
{
    for (const PollEvent& e : events) {
        // Events count boards within the link, the bridge counts them over the whole file: with
        // firstBoard_ 3, the link's board 1 is board 4. lastPollError_ goes by the link's own
        // index.
        const std::size_t board = firstBoard_ + e.board;
        const std::string who = "board " + bridge_.boardName(board) + ": ";
        switch (e.kind) {
        case PollEvent::Kind::Online:
            // Forgotten here and on a state read, so the same error is logged again if it comes
            // back later.
            lastPollError_[e.board].clear();
            log_(who + "online (" + e.text + " on link " + settings_.name + ")");
            bridge_.boardOnline(board, true);
            break;
        case PollEvent::Kind::Offline:
            log_(who + "offline (" + e.text + ")");
            rules_.boardLost(board);
            bridge_.boardOnline(board, false);
            break;
        case PollEvent::Kind::State:
            lastPollError_[e.board].clear();
            bridge_.boardState(board, e.state);
            // Queued here, a rule's switch goes before the next poll.
            for (const SwitchRequest& r : rules_.stateRead(board, e.state.inputs)) bridge_.request(r);
            break;
        case PollEvent::Kind::Version: bridge_.boardVersion(board, e.text); break;
        case PollEvent::Kind::ErrorStatus:
            // A poll's error is logged when it starts; a command's every time.
            if (e.text.starts_with("read ")) {
                // Leaves the switch only; the events after this one are still reported.
                if (lastPollError_[e.board] == e.text) break;
                lastPollError_[e.board] = e.text;
            }
            log_(who + "error status to " + e.text + "; state unchanged");
            break;
        case PollEvent::Kind::CommandEnded: bridge_.commandEnded(board, e.end); break;
        case PollEvent::Kind::OwnCommandQueued: bridge_.ownCommand(board, e.own); break;
        }
    }
}

void LinkWorker::lose(const std::string& reason)
{
    std::vector<PollEvent> events;
    {
        const std::lock_guard guard(lock_);
        envelope_.linkLost(steady_clock::now());
        events = takeEvents();
    }
    log_("link " + settings_.name + ": lost (" + reason + ")");
    report(events);
}

void LinkWorker::run()
{
    const auto timeout = std::chrono::milliseconds(settings_.timeoutMs);
    Backoff backoff;
    std::unique_ptr<client::Link> link;
    for (;;) {
        if (!link) {
            std::string error;
            link = open(error);
            if (!link) {
                // As good as a poll without a reply, for each of its boards.
                for (std::size_t n = 0; n < settings_.boards.size(); ++n) bridge_.boardPolled(firstBoard_ + n);
                const auto wait = backoff.next();
                log_("link " + settings_.name + ": cannot open " + settings_.describe() + ": " + error +
                     "; next try in " + std::to_string(wait.count() / 1000) + " s");
                if (!waitUntil(steady_clock::now() + wait)) return;
                continue;
            }
            backoff.reset();
            log_("link " + settings_.name + ": open (" + settings_.describe() + ")");
            std::vector<PollEvent> events;
            {
                const std::lock_guard guard(lock_);
                envelope_.linkOpened(steady_clock::now());
                events = takeEvents();
            }
            report(events);
        }
        Step step;
        std::vector<PollEvent> events;
        {
            std::unique_lock guard(lock_);
            // Checked under the lock before a step is taken: a stop that comes later lets the
            // exchange in hand finish first.
            if (stopping_) return;
            step = envelope_.next(steady_clock::now());
            events = takeEvents();
            if (step.kind == Step::Kind::Wait) {
                guard.unlock();
                report(events);
                keepOwed();
                guard.lock();
                // A command wakes the wait through notify_all; next() then hands it out.
                if (!stopping_) wake_.wait_until(guard, std::min(step.until, steady_clock::now() + std::chrono::hours(1)));
                continue;
            }
        }
        report(events);
        // An ON that will owe an OFF is not sent before the OFF is on disk.
        keepOwed();
        // Done without the lock, so command() need not wait for a reply that may take the whole
        // time-out.
        const client::Exchange result = client::exchange(*link, step.request, timeout);
        if (result.outcome == client::Exchange::Outcome::LinkLost) {
            // With no link held, the next pass opens it again, after the back-off below.
            link.reset();
            lose(result.reason);
            for (std::size_t n = 0; n < settings_.boards.size(); ++n) bridge_.boardPolled(firstBoard_ + n);
            if (!waitUntil(steady_clock::now() + backoff.next())) return;
            continue;
        }
        {
            const std::lock_guard guard(lock_);
            envelope_.finished(step, result, steady_clock::now());
            events = takeEvents();
        }
        report(events);
        if (step.what != Step::What::Command) bridge_.boardPolled(firstBoard_ + step.board);
    }
}

}  // namespace kestrova::bridge
