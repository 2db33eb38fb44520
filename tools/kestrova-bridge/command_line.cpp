/*
 * Turns the argument list into one CommandLine value and supplies the help text, without printing
 * or exiting itself. Arguments are taken from left to right, and the first one that asks for help
 * or the version, or that is wrong, decides the result at once. Otherwise the collected paths are
 * returned, with the kind set to Check or left at Run.
 */
#include "tools/kestrova-bridge/command_line.h"

#include "tools/kestrova-bridge/config.h"

namespace kestrova::bridge {

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine c;
    c.configPath = kDefaultConfigPath;
    bool check = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Later arguments are not looked at, so "--help --bogus" gives help while "--bogus --help"
        // is a usage error.
        if (arg == "--help" || arg == "-h") return {CommandLine::Kind::Help, {}, {}, {}};
        if (arg == "--version") return {CommandLine::Kind::Version, {}, {}, {}};
        if (arg == "--check") {
            check = true;
        } else if (arg == "--config") {
            if (i + 1 >= args.size()) return {CommandLine::Kind::UsageError, {}, {}, "--config needs a file"};
            // Takes the next argument whatever it looks like: "--config --check" names a file
            // called --check. When the option is repeated, the last one wins.
            c.configPath = args[++i];
        } else if (arg.starts_with("--config=")) {
            // 9 is the length of "--config=", as 12 below is that of "--state-dir=".
            c.configPath = arg.substr(9);
        } else if (arg == "--state-dir" || arg.starts_with("--state-dir=")) {
            if (arg == "--state-dir") {
                if (i + 1 >= args.size()) return {CommandLine::Kind::UsageError, {}, {}, "--state-dir needs a directory"};
                c.stateDir = args[++i];
            } else {
                c.stateDir = arg.substr(12);
            }
            // An empty stateDir means that the option was not given, so an explicit empty value is
            // refused instead of passing for the default.
            if (c.stateDir.empty()) return {CommandLine::Kind::UsageError, {}, {}, "--state-dir needs a directory"};
        } else {
            return {CommandLine::Kind::UsageError, {}, {}, "unknown argument " + arg};
        }
        // Catches both "--config=" and an empty argument after --config.
        if (c.configPath.empty()) return {CommandLine::Kind::UsageError, {}, {}, "--config needs a file"};
    }
    // Set only after the loop, so that a wrong argument after --check is still reported.
    if (check) c.kind = CommandLine::Kind::Check;
    return c;
}

const char* helpText()
{
    // A raw string, printed with its line breaks and columns as they stand here. It has static
    // storage, so the caller never frees it.
    return R"(Usage: kestrova-bridge [--config FILE] [--state-dir DIR] [--check]

Puts every relay board named in FILE on MQTT (and in Home Assistant, through
its discovery): each board's relays, inputs, status and version as retained
topics, and its relays switched by <base>/<board>/relay/<n>/set ON or OFF.
Runs until SIGTERM or SIGINT; meant to run as a service (kestrova-bridge.service).

  --config FILE   the configuration (TOML)         [/etc/kestrova/bridge.toml]
  --state-dir DIR where it remembers the topics it keeps retained, to clear
                  them once the configuration no longer publishes them
                  [$STATE_DIRECTORY, else /var/lib/kestrova-bridge]
  --check         read and check FILE, print the links, boards and topics it
                  asks for, and exit
  --version       print the version and exit
  --help          print this help and exit

Every event is one line on standard error. Exit status: 0 after a clean stop
(SIGTERM, SIGINT) or a good --check; 2 for a bad command line or
configuration (the message names the file, line and key); 3 when another
bridge serves the base topic (the message names it); 1 for other fatal
errors, an unusable state directory among them. The manual page
(man kestrova-bridge) lists every configuration key.
)";
}

}  // namespace kestrova::bridge
