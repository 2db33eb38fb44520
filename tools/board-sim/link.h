#pragma once
// One way into the board: a TCP connection or the pseudo-terminal. The links
// move bytes; what they mean is the simulator's business.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrova::boardsim {

class EventLoop;

class Link {
public:
    explicit Link(std::string name);
    virtual ~Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    int id() const { return id_; }
    const std::string& name() const { return name_; }

    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    // Connections can be closed by the board; the pty stays.
    virtual bool canClose() const { return false; }
    virtual void closeWhenSent() {}
    // The line's speed; only the pty has one.
    virtual void setBaudRate(int /*rate*/) {}

private:
    int id_;
    std::string name_;
};

class LinkHandler {
public:
    virtual ~LinkHandler() = default;
    virtual void linkOpened(Link& link, const std::string& peer) = 0;
    virtual void linkReceived(Link& link, std::span<const std::uint8_t> bytes) = 0;
    // The link is gone once this returns.
    virtual void linkClosed(Link& link, const std::string& why) = 0;
};

// Bytes waiting for a non-blocking descriptor that would not take them all.
class OutputQueue {
public:
    void append(std::span<const std::uint8_t> bytes);
    // Writes what the descriptor takes; false on a write error.
    bool flush(int fd, bool isSocket);
    bool empty() const { return offset_ == bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace kestrova::boardsim
