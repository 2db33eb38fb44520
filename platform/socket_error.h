#pragma once
#include "platform/exception.h"

namespace kestrova::platform {

// Raised by the socket when an error notification is left unanswered.
class ESocketError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace kestrova::platform
