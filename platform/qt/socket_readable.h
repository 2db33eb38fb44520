#pragma once
// Whether a socket has something to read right now (bytes, or the end of the
// connection), asked without waiting and without taking anything.
#include <cstdint>

namespace kestrova::platform {

bool socketReadableNow(std::intptr_t descriptor);

}  // namespace kestrova::platform
