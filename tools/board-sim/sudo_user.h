#pragma once
// The user who started board-sim through sudo. Its pseudo-terminal and the
// link to it are handed to that user, so a console run by the same user can
// open the line: otherwise both would be root's and the slave mode 0620.
#include <optional>
#include <sys/types.h>

namespace kestrova::boardsim {

struct FileOwner {
    uid_t uid;
    gid_t gid;
};

// SUDO_UID and SUDO_GID, when running as root and both are plain decimal
// numbers; nothing otherwise.
std::optional<FileOwner> sudoUser();

}  // namespace kestrova::boardsim
