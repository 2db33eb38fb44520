#pragma once
// Whether a text can name a host for a TCP link: checked before anything is
// looked up, so a typo is reported as such and never reaches the resolver.
#include <string>

namespace kestrova::client {

// True when host is a dotted IPv4 address or a well-formed host name.
bool isHostText(const std::string& host);

}  // namespace kestrova::client
