#pragma once
// The state directory: what the bridge remembers across runs, which is the
// list of topics it publishes retained (so a later run with another base,
// prefix or board list clears what it no longer publishes) and the OFFs its
// links owe. One list per configuration file. An unusable directory is an
// error at start.
#include <optional>
#include <set>
#include <string>

namespace kestrova::bridge {

inline constexpr const char* kDefaultStateDir = "/var/lib/kestrova-bridge";

// --state-dir when given, else the first of $STATE_DIRECTORY (systemd's
// StateDirectory=), else kDefaultStateDir.
std::string stateDirectory(const std::string& option);

// The file of the OFFs a link of configFile's bridge owes (safety_envelope.h),
// beside its retained list.
std::string owedOffPath(const std::string& dir, const std::string& configFile, const std::string& link);

class RetainedList {
public:
    // The list of configFile's bridge in dir: the directory made when
    // missing, and checked by writing in it. nullopt, with the reason, when
    // it cannot be used.
    static std::optional<RetainedList> open(const std::string& dir, const std::string& configFile, std::string& error);

    std::set<std::string> read() const;  // empty when there is none yet
    // Replaces the list at once (written aside, then renamed).
    bool write(const std::set<std::string>& topics, std::string& error) const;

    const std::string& path() const { return path_; }

private:
    RetainedList(std::string path, std::string configFile) : path_(std::move(path)), configFile_(std::move(configFile)) {}
    std::string path_;
    std::string configFile_;
};

}  // namespace kestrova::bridge
