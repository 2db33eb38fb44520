#include "platform/qt/connection_reset_probe.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::platform {

void ConnectionResetProbe::watch(std::intptr_t descriptor)
{
    release();
    duplicate_ = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
}

bool ConnectionResetProbe::wasReset() const
{
    if (duplicate_ < 0) return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(duplicate_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    // A reset closes the connection outright; after the peer's FIN it waits
    // in CLOSE_WAIT for our own close.
    return info.tcpi_state == TCP_CLOSE;
}

void ConnectionResetProbe::release()
{
    if (duplicate_ >= 0) ::close(duplicate_);
    duplicate_ = -1;
}

}  // namespace kestrova::platform
