#include "platform/socket/connection_reset_probe.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kestrova::platform::sockets {

bool connectionWasReset(Socket socket)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    // A reset closes the connection outright; after the peer's FIN it waits
    // in CLOSE_WAIT for our own close.
    return info.tcpi_state == TCP_CLOSE;
}

}  // namespace kestrova::platform::sockets
