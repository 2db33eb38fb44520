// kestrova-cli: the relay board from scripts, test rigs and end-of-line checks.
#include "tools/board-client/system.h"
#include "tools/kestrova-cli/commands.h"
#include "tools/kestrova-cli/exit_status.h"
#include "tools/kestrova-cli/open_link.h"
#include "tools/kestrova-cli/options.h"
#include "tools/kestrova-cli/output.h"

#include <cstdio>
#include <string>

using namespace kestrova::cli;
namespace os = kestrova::client::os;

// Goes from parsing to opening the link to running the command, and each stage that fails ends
// with its own exit status. Help, version and usage errors are settled before a link is touched.
int main(int argc, char** argv)
{
    const ParseResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.kind) {
    case ParseResult::Kind::Help: std::fputs(parsed.text.c_str(), stdout); return code(ExitStatus::Success);
    case ParseResult::Kind::Version: std::fputs("kestrova-cli " KESTROVA_VERSION "\n", stdout); return code(ExitStatus::Success);
    case ParseResult::Kind::UsageError: {
        // Output does not exist yet, so a usage error is plain text on standard error even with
        // --json.
        const std::string text = "kestrova-cli: " + parsed.text + "\nTry '" + parsed.hint + "'.\n";
        std::fputs(text.c_str(), stderr);
        return code(ExitStatus::Usage);
    }
    case ParseResult::Kind::Run: break;
    }

    const Options& options = parsed.options;
    // Set up before the link is opened and the first exchange starts, since exchanges report
    // Ctrl+C as an outcome.
    os::catchInterrupts();
    Output output(options.json, stdout, stderr);
    std::string error;
    const auto link = openLink(options, error);
    if (!link) {
        output.error(error);
        return code(ExitStatus::LinkFailure);
    }
    return code(runCommand(options, *link, output));
}
