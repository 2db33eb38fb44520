// Systems that cannot be asked how a connection ended: a receive that reads
// the end of the data is an orderly close.
#include "platform/socket/connection_reset_probe.h"

namespace kestrova::platform::sockets {

bool connectionWasReset(Socket) { return false; }

}  // namespace kestrova::platform::sockets
