#pragma once
// Runs the command of the options over an open link and reports on output.
#include "tools/board-client/link.h"
#include "tools/kestrova-cli/exit_status.h"
#include "tools/kestrova-cli/options.h"
#include "tools/kestrova-cli/output.h"

namespace kestrova::cli {

ExitStatus runCommand(const Options& options, client::Link& link, Output& output);

}  // namespace kestrova::cli
