#pragma once
// Winsock, started once for the whole process before its first socket.
#include <string>

namespace kestrova::client::os {

// True once Winsock 2.2 is up; false, with the reason, when it cannot start.
bool startWinsock(std::string& error);

}  // namespace kestrova::client::os
