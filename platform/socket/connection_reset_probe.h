#pragma once
// Tells a connection the peer reset from one the peer closed in order, when
// the receive that met its end cannot say: a reset that follows the peer's
// FIN still reads as the end of the data. The probe asks the system how the
// connection ended; where it cannot be asked, such a close counts as orderly.
#include "platform/socket/socket_calls.h"

namespace kestrova::platform::sockets {

// True when the connection on socket has been reset.
bool connectionWasReset(Socket socket);

}  // namespace kestrova::platform::sockets
