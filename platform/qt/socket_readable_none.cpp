// Systems where a reply is taken in by the socket's read notification alone.
// Qt documents waitForReadyRead() as unreliable on Windows, so nothing there
// counts as readable ahead of the notification.
#include "platform/qt/socket_readable.h"

namespace kestrova::platform {

bool socketReadableNow(std::intptr_t) { return false; }

}  // namespace kestrova::platform
