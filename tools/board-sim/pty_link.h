#pragma once
// The board's serial side: a pseudo-terminal whose slave end a serial port
// of the console opens. The slave is raw so bytes pass unchanged, and the
// simulator keeps it open itself so the line stays up while no one else has
// it open.
#include "tools/board-sim/link.h"

#include <memory>
#include <string>

namespace kestrova::boardsim {

class EventLoop;

class PtyLink : public Link {
public:
    PtyLink(EventLoop& loop, LinkHandler& handler);
    ~PtyLink() override;

    // Opens the pseudo-terminal at the given rate and, when linkPath is not
    // empty, points a symbolic link there at the slave. Returns an error
    // text or an empty string.
    std::string open(int baudRate, const std::string& linkPath);

    // Starts reading the line and tells the handler.
    void start();

    const std::string& slavePath() const { return slavePath_; }

    void send(std::span<const std::uint8_t> bytes) override;
    void setBaudRate(int rate) override;

private:
    void onReady(short revents);
    void flush();
    void removeLink();

    EventLoop& loop_;
    LinkHandler& handler_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
    OutputQueue output_;
};

}  // namespace kestrova::boardsim
