#pragma once
// One bridge per base: the record a bridge keeps retained on <base>/bridge
// (host, pid, version, start time), and what a bridge starting on that base
// makes of the record and the base's status it finds there.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::bridge {

struct Instance {
    std::string host;
    long long pid = 0;
    std::string version;
    std::string started;  // UTC, "2026-12-17T14:03:07Z"

    std::string record() const;  // the retained JSON
    // "pid 4242 on host pi (kestrova-bridge 1.4.0, started 2026-12-17T14:03:07Z)"
    std::string describe() const;
};

// This process, started now.
Instance thisInstance(std::string host, std::string version);

std::optional<Instance> readInstance(std::string_view record);

// Whether a kestrova-bridge runs as pid on this host (/proc/<pid>/comm).
bool bridgeProcessRuns(long long pid);

struct Claim {
    enum class Kind {
        Free,      // nobody serves the base, or its bridge said offline
        TakeOver,  // its status says online, but the recorded process on this host is gone
        Served,    // a live bridge serves it (other unset: one without a record): do not touch it
    };
    Kind kind = Kind::Free;
    std::optional<Instance> other;
};

// record and status: what is retained on <base>/bridge and <base>/status
// (empty when nothing). runs tells whether a pid on this host is a bridge.
Claim claimBase(std::string_view record, std::string_view status, const Instance& self,
                const std::function<bool(long long)>& runs = bridgeProcessRuns);

}  // namespace kestrova::bridge
