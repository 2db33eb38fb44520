#pragma once
// The link the options name, opened.
#include "tools/board-client/link.h"
#include "tools/kestrova-cli/options.h"

#include <memory>
#include <string>

namespace kestrova::cli {

// Nothing, with the reason, when the link cannot be opened.
std::unique_ptr<client::Link> openLink(const Options& options, std::string& error);

}  // namespace kestrova::cli
