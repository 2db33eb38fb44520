#pragma once
// kestrova-bridge's command line. Pure.
#include <string>
#include <vector>

namespace kestrova::bridge {

struct CommandLine {
    enum class Kind { Run, Check, Help, Version, UsageError };
    Kind kind = Kind::Run;
    std::string configPath;
    std::string stateDir;  // empty: stateDirectory()'s choice
    std::string error;  // UsageError
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
const char* helpText();

}  // namespace kestrova::bridge
