#pragma once
// The board's TCP side: a listening socket and any number of connections at
// once, each a Link of its own.
#include "tools/board-sim/link.h"

#include <map>
#include <memory>
#include <string>

namespace kestrova::boardsim {

class EventLoop;

class TcpServer {
public:
    TcpServer(EventLoop& loop, LinkHandler& handler);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Binds and listens; returns an error text or an empty string. Port 0
    // takes an ephemeral port.
    std::string listen(const std::string& address, int port);

    // "127.0.0.1:20108", the address and port actually bound.
    const std::string& boundAddress() const { return bound_; }

private:
    class Connection;
    void acceptAll();
    void remove(int linkId);

    EventLoop& loop_;
    LinkHandler& handler_;
    int listenFd_ = -1;
    int nextNumber_ = 1;
    std::string bound_;
    std::map<int, std::unique_ptr<Connection>> connections_;
};

}  // namespace kestrova::boardsim
