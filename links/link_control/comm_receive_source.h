#pragma once
// The serial component as the protocol's serial receive source: the two meet
// here, so the component knows nothing of the protocol.
#include "links/comm/tcomm.h"
#include "protocol/receive_assembly.h"

#include <cstdint>

namespace kestrova::links {

class CommReceiveSource : public protocol::SerialReceiveSource {
public:
    explicit CommReceiveSource(TComm& comm) : comm_(comm) {}

    int ReadCommData(std::uint8_t*& data) override { return comm_.ReadCommData(data); }

private:
    TComm& comm_;
};

}  // namespace kestrova::links
