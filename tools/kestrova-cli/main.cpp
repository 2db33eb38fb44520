// kestrova-cli: the relay board from scripts, test rigs and end-of-line checks.
#include "commands.h"
#include "exit_status.h"
#include "open_link.h"
#include "options.h"
#include "output.h"
#include "system.h"

#include <iostream>

using namespace kestrova::cli;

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
