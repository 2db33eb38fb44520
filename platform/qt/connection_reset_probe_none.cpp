// Systems where a reset cannot be told from an orderly close once Qt has
// closed its descriptor: every close by the peer counts as orderly.
#include "platform/qt/connection_reset_probe.h"

namespace kestrova::platform {

void ConnectionResetProbe::watch(std::intptr_t) {}
bool ConnectionResetProbe::wasReset() const { return false; }
void ConnectionResetProbe::release() { duplicate_ = -1; }

}  // namespace kestrova::platform
