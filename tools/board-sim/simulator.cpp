/*
 * Takes bytes from a link through framing, the board and the fault plan, and back out to the link.
 * linkReceived passes each item from the session's receiver to handle; a frame goes on to answer,
 * which puts the reply on the event loop as timed actions. A second path, watchGap and expireGap,
 * cuts off a frame once the line stays quiet. Actions tied to a session carry the link's ID and
 * look it up again, since the session may be gone when they run. linkOpened has to come first, as
 * bytes for an unknown ID are ignored.
 */
#include "tools/board-sim/simulator.h"

#include "tools/board-sim/event_loop.h"
#include "tools/board-sim/sim_log.h"

namespace kestrova::boardsim {

Simulator::Simulator(EventLoop& loop, SimLog& log, const SimOptions& options)
    : loop_(loop),
      log_(log),
      bus_(options.board, options.boards),
      faults_(options.faults),
      random_(options.seed),
      frameGapMs_(options.frameGapMs)
{
}

void Simulator::command(std::string_view line)
{
    const CommandResult result = bus_.command(line, faults_);
    if (result.text.empty()) return;
    log_.event(std::string(result.ok ? "ok " : "error ") + result.text);
    if (result.quit) loop_.quit();
}

void Simulator::linkOpened(Link& link, const std::string& peer)
{
    // The session keeps a bare pointer, so the link must live until linkClosed removes the entry.
    // emplace leaves an existing session with the same ID as it is.
    sessions_.emplace(link.id(), Session{&link, RequestReceiver(frameGapMs_)});
    log_.event(link.name() + " open " + peer);
}

void Simulator::linkReceived(Link& link, std::span<const std::uint8_t> bytes)
{
    Session* session = find(link.id());
    if (!session) return;
    // No cut-off here: the clock tells when board-sim got round to reading,
    // not when the bytes came, and a late read must not split a frame that
    // arrived whole. The gap action cuts off once a look finds the line quiet.
    const std::int64_t now = EventLoop::now();
    for (const Received& item : session->receiver.append(bytes, now)) handle(*session, item, now);
    watchGap(*session);
}

void Simulator::linkClosed(Link& link, const std::string& why)
{
    Session* session = find(link.id());
    if (!session) return;
    log_.event(link.name() + " " + why);
    // Sends, closes and gap checks still waiting for this ID will find no session and do nothing.
    sessions_.erase(link.id());
}

void Simulator::handle(Session& session, const Received& item, std::int64_t now)
{
    const std::string& name = session.link->name();
    switch (item.kind) {
    case Received::Kind::Noise:
        log_.event(name + " noise " + hexForLog(item.bytes));
        break;
    case Received::Kind::Dropped:
        log_.event(name + " dropped " + hexForLog(item.bytes) + " (incomplete frame, line quiet)");
        break;
    case Received::Kind::Frame:
        answer(session, item.bytes, now);
        break;
    }
}

void Simulator::answer(Session& session, const std::vector<std::uint8_t>& frame, std::int64_t now)
{
    Link& link = *session.link;
    const Answer answer = bus_.answer(frame, faults_.forcedStatus);
    log_.event(link.name() + " request " + hexForLog(frame) + " (" + answer.note + ")");
    // A frame for another address is logged but gets no reply and does not count towards
    // closeAfter.
    if (!answer.addressed) return;
    log_.event(link.name() + " reply " + hexForLog(answer.reply));
    ++session.requests;

    // The switches are applied now, so changing them later does not alter a reply already
    // scheduled.
    const ReplyPlan plan = planReply(faults_, answer.reply, random_);
    const int linkId = link.id();
    if (plan.chunks.empty()) log_.event(link.name() + " nothing sent (no-reply)");
    for (const Chunk& chunk : plan.chunks) {
        // Each action takes its own copy of the bytes, because plan is gone when answer returns.
        // Offsets count from now, which frames completed by the same chunk share.
        loop_.at(now + chunk.atMs, [this, linkId, bytes = chunk.bytes] {
            Session* s = find(linkId);
            if (!s) return;  // the link has gone; the bytes with it
            log_.event(s->link->name() + " sent " + hexForLog(bytes));
            s->link->send(bytes);
        });
    }
    // The change waits for doneAtMs, so chunks due earlier go out at the old rate. It is scheduled
    // even if no-reply left nothing to send.
    if (answer.newBaudIndex && serialLine_) {
        const int rate = kBaudRates[*answer.newBaudIndex];
        loop_.at(now + plan.doneAtMs, [this, rate] {
            serialLine_->setBaudRate(rate);
            log_.event(serialLine_->name() + " line now at " + std::to_string(rate) + " baud");
        });
    }
    // The test is not for equality, so a limit set below the present count still works: after 5
    // requests, close-after 3 closes on the sixth.
    if (faults_.closeAfter > 0 && session.requests >= faults_.closeAfter && link.canClose()) {
        const int count = session.requests;
        loop_.at(now + plan.doneAtMs, [this, linkId, count] {
            Session* s = find(linkId);
            if (!s) return;
            log_.event(s->link->name() + " closing after " + std::to_string(count) + " requests");
            s->link->closeWhenSent();
        });
    }
}

void Simulator::watchGap(Session& session)
{
    const auto due = session.receiver.deadline();
    if (!due) return;
    // Earlier actions are not cancelled; they find the deadline moved and do nothing. With a gap
    // of 100 and chunks at 0 and 60, the action at 100 sees a deadline of 160, and the one set for
    // 160 cuts the frame off.
    loop_.at(*due, [this, linkId = session.link->id()] { expireGap(linkId); });
}

void Simulator::expireGap(int linkId)
{
    Session* session = find(linkId);
    if (!session) return;
    const std::int64_t now = EventLoop::now();
    // No new watch is needed: either the partial frame is gone, or a later chunk has set an action
    // of its own.
    for (const Received& item : session->receiver.expire(now)) handle(*session, item, now);
}

Simulator::Session* Simulator::find(int linkId)
{
    // A std::map does not move its elements, so the pointer stays valid until this session is
    // erased.
    const auto it = sessions_.find(linkId);
    return it == sessions_.end() ? nullptr : &it->second;
}

}  // namespace kestrova::boardsim
