/*
 * A single poll() with a zero timeout answers; a hang-up or error counts too, since a read would
 * not wait then.
 */
#include "platform/qt/socket_readable.h"

#include <poll.h>

namespace kestrova::platform {

bool socketReadableNow(std::intptr_t descriptor)
{
    if (descriptor < 0) return false;
    pollfd pfd{static_cast<int>(descriptor), POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace kestrova::platform
