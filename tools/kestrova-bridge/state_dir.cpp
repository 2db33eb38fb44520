/*
 * Finds the state directory and keeps files in it whose names are derived from the configuration
 * file's absolute path, so bridges with different configurations can share one directory.
 * RetainedList::open() proves the directory usable before it gives out a list; read() and write()
 * then work on that list's path, one topic a line.
 */
#include "tools/kestrova-bridge/state_dir.h"

#include "tools/kestrova-bridge/discovery.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace kestrova::bridge {

std::string stateDirectory(const std::string& option)
{
    if (!option.empty()) return option;
    if (const char* fromSystemd = std::getenv("STATE_DIRECTORY"); fromSystemd && *fromSystemd) {
        const std::string dirs = fromSystemd;
        // "/a:/b" gives "/a"; without a colon find() returns npos and the whole value is taken.
        return dirs.substr(0, dirs.find(':'));
    }
    return kDefaultStateDir;
}

namespace {

// What names a configuration file's own files in the directory.
std::string absolutePath(const std::string& configFile)
{
    // With an error code absolute() reports failure by an empty path instead of throwing.
    // Normalising makes "./b.toml" and "b.toml" name the same files.
    std::error_code ignored;
    return std::filesystem::absolute(configFile, ignored).lexically_normal().string();
}

}  // namespace

std::string owedOffPath(const std::string& dir, const std::string& configFile, const std::string& link)
{
    // For /etc/a.toml the name starts "owed-off-2Fetc-2Fa-2Etoml-", then the link.
    return dir + "/owed-off" + bridgeNodeId(absolutePath(configFile)) + "-" + link;
}

std::optional<RetainedList> RetainedList::open(const std::string& dir, const std::string& configFile, std::string& error)
{
    // Makes the last level only, so a missing parent is an error. EEXIST also comes back for a
    // plain file, which is why the type is checked below.
    if (::mkdir(dir.c_str(), 0750) != 0 && errno != EEXIST) {
        error = "state directory " + dir + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info{};
    if (::stat(dir.c_str(), &info) != 0) {
        error = "state directory " + dir + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "state directory " + dir + ": not a directory";
        return std::nullopt;
    }
    // One list per configuration file, named after its absolute path.
    const std::string absolute = absolutePath(configFile);
    RetainedList list(dir + "/retained" + bridgeNodeId(absolute), absolute);
    const std::string probe = list.path_ + ".probe";
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (!f || std::fclose(f) != 0 || std::remove(probe.c_str()) != 0) {
        error = "state directory " + dir + ": cannot write in it: " + std::strerror(errno);
        return std::nullopt;
    }
    return list;
}

std::set<std::string> RetainedList::read() const
{
    std::set<std::string> topics;
    // A missing file leaves the stream failed, so the loop ends at once with an empty set.
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') topics.insert(line);
    return topics;
}

bool RetainedList::write(const std::set<std::string>& topics, std::string& error) const
{
    const std::string aside = path_ + ".new";
    {
        std::ofstream out(aside, std::ios::trunc);
        out << "# kestrova-bridge: the topics it keeps retained for " << configFile_ << "\n";
        for (const std::string& topic : topics) out << topic << "\n";
        // Pushes the buffered text out now, so that a full disk shows in the stream's state before
        // the old list is replaced.
        out.flush();
        if (!out) {
            error = "cannot write " + aside;
            return false;
        }
    }
    if (std::rename(aside.c_str(), path_.c_str()) != 0) {
        error = "cannot rename " + aside + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace kestrova::bridge
