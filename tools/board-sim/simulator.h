#pragma once
// Ties the board to its links: cuts each link's bytes into frames, lets the
// board answer, shapes the reply by the fault switches, sends it on schedule
// and records every step.
#include "tools/board-sim/board_bus.h"
#include "tools/board-sim/command_line.h"
#include "tools/board-sim/link.h"
#include "tools/board-sim/reply_faults.h"
#include "tools/board-sim/request_receiver.h"

#include <map>
#include <string_view>

namespace kestrova::boardsim {

class EventLoop;
class SimLog;

class Simulator : public LinkHandler {
public:
    Simulator(EventLoop& loop, SimLog& log, const SimOptions& options);

    // The serial line whose speed follows an accepted 0xA1, whichever link
    // the request came on.
    void setSerialLine(Link* line) { serialLine_ = line; }

    // One line typed on standard input.
    void command(std::string_view line);

    void linkOpened(Link& link, const std::string& peer) override;
    void linkReceived(Link& link, std::span<const std::uint8_t> bytes) override;
    void linkClosed(Link& link, const std::string& why) override;

    const BoardBus& bus() const { return bus_; }
    const FaultSwitches& faults() const { return faults_; }

private:
    struct Session {
        Link* link;
        RequestReceiver receiver;
        int requests = 0;  // frames addressed to the board on this link
    };

    void handle(Session& session, const Received& item, std::int64_t now);
    void answer(Session& session, const std::vector<std::uint8_t>& frame, std::int64_t now);
    void watchGap(Session& session);
    void expireGap(int linkId);
    Session* find(int linkId);

    EventLoop& loop_;
    SimLog& log_;
    BoardBus bus_;
    FaultSwitches faults_;
    Random random_;
    int frameGapMs_;
    Link* serialLine_ = nullptr;
    std::map<int, Session> sessions_;
};

}  // namespace kestrova::boardsim
