#pragma once
// Runs the command of the options over an open link and reports on output.
#include "exit_status.h"
#include "link.h"
#include "options.h"
#include "output.h"

namespace kestrova::cli {

ExitStatus runCommand(const Options& options, Link& link, Output& output);

}  // namespace kestrova::cli
