#pragma once
// What kestrova-cli's exit status tells a script.

namespace kestrova::cli {

enum class ExitStatus : int {
    Success = 0,
    BoardError = 1,   // the board answered with an error status
    Usage = 2,        // the command line asks for something that cannot be done
    NoReply = 3,      // no reply within the time-out
    LinkFailure = 4,  // the link could not be opened, or was lost
    Interrupted = 130,  // Ctrl+C during a single command (watch and scan end with their summary instead)
};

inline int code(ExitStatus s) { return static_cast<int>(s); }

}  // namespace kestrova::cli
