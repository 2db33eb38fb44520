/*
 * Works out from the environment which user and group called sudo, and gives a result only when
 * both are known.
 */
#include "tools/board-sim/sudo_user.h"

#include <charconv>
#include <system_error>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kestrova::boardsim {

namespace {

template <typename Id>
std::optional<Id> idFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    Id id{};
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, id);
    // The whole text must be a number that fits Id: "1000x" stops before the end and is refused,
    // as is a value out of range.
    if (error != std::errc() || stop != end) return std::nullopt;
    return id;
}

}  // namespace

std::optional<FileOwner> sudoUser()
{
    // Unless the process runs as root the variables are ignored, whatever they hold.
    if (::geteuid() != 0) return std::nullopt;
    const auto uid = idFromEnvironment<uid_t>("SUDO_UID");
    const auto gid = idFromEnvironment<gid_t>("SUDO_GID");
    if (!uid || !gid) return std::nullopt;
    return FileOwner{*uid, *gid};
}

}  // namespace kestrova::boardsim
