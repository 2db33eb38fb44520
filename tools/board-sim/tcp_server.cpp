/*
 * Listens on one address and runs each accepted connection as a Link inside the event loop, on
 * non-blocking sockets. Arriving bytes go from recv straight to the LinkHandler, and replies pass
 * through an output queue that asks for POLLOUT only while bytes are waiting. A connection ends
 * through finish(), which closes the socket, tells the handler and has the loop erase the object
 * later. Destroying a connection directly, as the server's destructor does, tells the handler
 * nothing.
 */
#include "tools/board-sim/tcp_server.h"

#include "tools/board-sim/event_loop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::boardsim {

namespace {

// An address family other than AF_INET is read as IPv6, whose host goes in brackets to keep its
// colons apart from the port's, as in [::1]:20108.
std::string endpointText(const sockaddr_storage& address)
{
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
        port = ntohs(in.sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
    port = ntohs(in6.sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

class TcpServer::Connection : public Link {
public:
    Connection(TcpServer& server, int fd, int number)
        : Link("tcp#" + std::to_string(number)), server_(server), fd_(fd)
    {
        server_.loop_.watch(fd_, POLLIN, [this](short revents) { onReady(revents); });
    }

    ~Connection() override { closeFd(); }

    void send(std::span<const std::uint8_t> bytes) override
    {
        if (fd_ < 0) return;
        output_.append(bytes);
        flush();
    }

    bool canClose() const override { return true; }

    void closeWhenSent() override
    {
        // The flag stays set for flush(), which ends the connection once the last queued byte is
        // out; with nothing queued it ends here.
        closeWhenSent_ = true;
        if (output_.empty()) finish("closed by the board");
    }

private:
    void onReady(short revents)
    {
        // Input comes first: on a hang-up with POLLIN set the last bytes are still read, and recv
        // then reports the end itself.
        if (revents & POLLIN) {
            if (!readAll()) return;
        }
        if (revents & POLLOUT) flush();
        if (fd_ >= 0 && (revents & (POLLERR | POLLHUP | POLLNVAL)) && !(revents & POLLIN)) {
            finish("connection lost");
        }
    }

    // False when the connection has ended.
    bool readAll()
    {
        std::uint8_t buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                // The handler may close the link from inside this call. The object still exists
                // then, because its removal is deferred, so fd_ can be tested afterwards.
                server_.handler_.linkReceived(*this, std::span(buffer, static_cast<std::size_t>(got)));
                if (fd_ < 0) return false;
                continue;
            }
            if (got == 0) {
                finish("closed by the peer");
                return false;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            finish(std::string("connection lost: ") + std::strerror(errno));
            return false;
        }
    }

    void flush()
    {
        if (fd_ < 0) return;
        if (!output_.flush(fd_, true)) {
            finish(std::string("connection lost: ") + std::strerror(errno));
            return;
        }
        if (output_.empty() && closeWhenSent_) {
            finish("closed by the board");
            return;
        }
        // An idle socket is nearly always writable, so watching POLLOUT with an empty queue would
        // wake the loop without end.
        server_.loop_.setEvents(fd_, output_.empty() ? POLLIN : POLLIN | POLLOUT);
    }

    // Takes effect once per connection, since fd_ is negative from closeFd() on. The socket is
    // closed before linkClosed(), so a send() the handler makes from there does nothing.
    void finish(const std::string& why)
    {
        if (fd_ < 0) return;
        if (closeWhenSent_) discardUnread();
        closeFd();
        server_.handler_.linkClosed(*this, why);
        // Deleted later: this may run inside one of the connection's own callbacks.
        server_.loop_.at(EventLoop::now(), [server = &server_, id = id()] { server->remove(id); });
    }

    // Closing with unread input would reset the connection, and the peer
    // could lose the reply that went out just before.
    void discardUnread()
    {
        std::uint8_t buffer[4096];
        while (::recv(fd_, buffer, sizeof buffer, 0) > 0) {
        }
    }

    void closeFd()
    {
        if (fd_ < 0) return;
        // Unwatch first: after the close the system may give the same number to a new socket.
        server_.loop_.unwatch(fd_);
        ::close(fd_);
        fd_ = -1;
    }

    TcpServer& server_;
    int fd_;
    OutputQueue output_;
    bool closeWhenSent_ = false;
};

TcpServer::TcpServer(EventLoop& loop, LinkHandler& handler) : loop_(loop), handler_(handler) {}

TcpServer::~TcpServer()
{
    // Each connection's destructor unwatches its descriptor through loop_, so the loop has to
    // outlive the server.
    connections_.clear();
    if (listenFd_ >= 0) {
        loop_.unwatch(listenFd_);
        ::close(listenFd_);
    }
}

std::string TcpServer::listen(const std::string& address, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return "cannot use address " + address + ": " + gai_strerror(rc);
    }
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        freeaddrinfo(found);
        return std::string("cannot open a socket: ") + std::strerror(errno);
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) < 0 || ::listen(fd, 8) < 0) {
        const std::string error = std::strerror(errno);
        freeaddrinfo(found);
        ::close(fd);
        return "cannot listen on " + address + " port " + service + ": " + error;
    }
    freeaddrinfo(found);

    // Asking the socket gives the real port: with port 0 requested, bound_ shows the one the
    // system chose.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    bound_ = endpointText(bound);
    listenFd_ = fd;
    loop_.watch(listenFd_, POLLIN, [this](short) { acceptAll(); });
    return {};
}

void TcpServer::acceptAll()
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN, or a connection that died in the backlog
        auto connection = std::make_unique<Connection>(*this, fd, nextNumber_++);
        Connection& link = *connection;
        // Stored before linkOpened(), so a handler that closes the link at once leaves an entry
        // for the deferred remove() to find.
        connections_.emplace(link.id(), std::move(connection));
        handler_.linkOpened(link, endpointText(peer));
    }
}

void TcpServer::remove(int linkId)
{
    connections_.erase(linkId);
}

}  // namespace kestrova::boardsim
