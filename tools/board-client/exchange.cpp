/*
 * Carries one request over a Link to a single outcome. Old input is dropped before the send, and
 * what arrives is fed to one ReplyReader until a frame with an accepted ID, or a receive without
 * bytes, ends the loop.
 */
#include "tools/board-client/exchange.h"

#include "protocol/reply_reader.h"

#include <algorithm>

namespace kestrova::client {

Exchange exchange(Link& link, const Request& request, std::chrono::milliseconds timeout)
{
    Exchange x;
    link.discardInput();
    if (!link.send(request.frame, x.reason)) {
        x.outcome = Exchange::Outcome::LinkLost;
        return x;
    }
    // Fixed once, after the send, so replies from other IDs don't extend the wait.
    const Deadline deadline = Clock::now() + timeout;
    protocol::ReplyReader reader;
    for (;;) {
        Received in = link.receive(deadline);
        switch (in.kind) {
        case Received::Kind::Bytes: break;
        case Received::Kind::TimedOut: x.outcome = Exchange::Outcome::NoReply; break;
        case Received::Kind::Interrupted: x.outcome = Exchange::Outcome::Interrupted; break;
        case Received::Kind::Lost:
            x.outcome = Exchange::Outcome::LinkLost;
            x.reason = std::move(in.reason);
            break;
        }
        // The breaks above leave only the switch; this test ends the loop for every kind but
        // Bytes.
        if (in.kind != Received::Kind::Bytes) {
            x.malformed = reader.rejectedCandidates();
            return x;
        }
        for (auto& frame : reader.feed(in.bytes)) {
            const auto& ids = request.answeringIds;
            if (std::find(ids.begin(), ids.end(), replyId(frame)) == ids.end()) {
                ++x.otherIdReplies;
                continue;
            }
            // The first match wins; later frames of the same feed are neither examined nor
            // counted.
            x.outcome = Exchange::Outcome::Reply;
            x.reply = std::move(frame);
            x.malformed = reader.rejectedCandidates();
            return x;
        }
    }
}

}  // namespace kestrova::client
