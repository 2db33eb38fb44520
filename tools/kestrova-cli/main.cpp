// kestrova-cli: the relay board from scripts, test rigs and end-of-line checks.
#include "tools/board-client/system.h"
#include "tools/kestrova-cli/commands.h"
#include "tools/kestrova-cli/exit_status.h"
#include "tools/kestrova-cli/open_link.h"
#include "tools/kestrova-cli/options.h"
#include "tools/kestrova-cli/output.h"

#include <iostream>

using namespace kestrova::cli;
namespace os = kestrova::client::os;

int main(int argc, char** argv)
{
    const ParseResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.kind) {
    case ParseResult::Kind::Help: std::cout << parsed.text; return code(ExitStatus::Success);
    case ParseResult::Kind::Version: std::cout << "kestrova-cli " KESTROVA_VERSION "\n"; return code(ExitStatus::Success);
    case ParseResult::Kind::UsageError:
        std::cerr << "kestrova-cli: " << parsed.text << "\nTry '" << parsed.hint << "'.\n";
        return code(ExitStatus::Usage);
    case ParseResult::Kind::Run: break;
    }

    const Options& options = parsed.options;
    os::catchInterrupts();
    Output output(options.json, std::cout, std::cerr);
    std::string error;
    const auto link = openLink(options, error);
    if (!link) {
        output.error(error);
        return code(ExitStatus::LinkFailure);
    }
    return code(runCommand(options, *link, output));
}
