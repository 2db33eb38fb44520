#pragma once
// Tells a connection the peer reset from one the peer closed in order. Qt
// reports both as RemoteHostClosedError, and by then it has closed its own
// descriptor; so the probe holds a duplicate of the connection's descriptor
// from the connect on and asks the system through it how the connection
// ended. Where the system cannot be asked, every close counts as orderly.
#include <cstdint>

namespace kestrova::platform {

class ConnectionResetProbe {
public:
    ConnectionResetProbe() = default;
    ~ConnectionResetProbe() { release(); }
    ConnectionResetProbe(const ConnectionResetProbe&) = delete;
    ConnectionResetProbe& operator=(const ConnectionResetProbe&) = delete;

    // Starts watching the connection just made on descriptor.
    void watch(std::intptr_t descriptor);
    // True when the watched connection has been reset.
    bool wasReset() const;
    // Stops watching. Must follow every close of the connection at once: the
    // duplicate would keep the connection open after Qt's descriptor is gone.
    void release();

private:
    int duplicate_ = -1;
};

}  // namespace kestrova::platform
