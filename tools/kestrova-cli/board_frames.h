#pragma once
// The request each single-exchange command sends (everything but scan and
// watch, which send read-version and read-state requests). Pure.
#include "tools/board-client/request.h"
#include "tools/kestrova-cli/options.h"

namespace kestrova::cli {

client::Request requestFor(const Options& options);

}  // namespace kestrova::cli
