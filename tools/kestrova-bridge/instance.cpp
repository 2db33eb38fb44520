/*
 * Decides whether a starting bridge may use a base, from the record and status retained there.
 * thisInstance() describes the running process and record() writes it as JSON; readInstance()
 * turns such JSON back into an Instance for claimBase(), which asks runs about a recorded pid only
 * when the host is its own.
 */
#include "tools/kestrova-bridge/instance.h"

#include "tools/board-client/json.h"
#include "tools/kestrova-bridge/json_fields.h"
#include "tools/kestrova-bridge/topics.h"

#include <ctime>
#include <fstream>
#include <unistd.h>

namespace kestrova::bridge {

std::string Instance::record() const
{
    return client::JsonObject()
        .text("host", host)
        .number("pid", pid)
        .text("version", version)
        .text("started", started)
        .str();
}

std::string Instance::describe() const
{
    return "pid " + std::to_string(pid) + " on host " + printable(host) + " (kestrova-bridge " + printable(version) +
           ", started " + printable(started) + ")";
}

Instance thisInstance(std::string host, std::string version)
{
    char started[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return {std::move(host), static_cast<long long>(::getpid()), std::move(version), started};
}

std::optional<Instance> readInstance(std::string_view record)
{
    const auto host = jsonText(record, "host");
    const auto pid = jsonNumber(record, "pid");
    // claimBase() compares host and pid, so a record lacking either counts as none; version and
    // start time may be absent.
    if (!host || !pid) return std::nullopt;
    return Instance{*host, *pid, jsonText(record, "version").value_or("?"), jsonText(record, "started").value_or("?")};
}

bool bridgeProcessRuns(long long pid)
{
    if (pid <= 0) return false;
    // Linux cuts comm to 15 characters, just the length of kestrova-bridge. With the process gone
    // the file does not open, getline fails and the answer is false.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // A reused pid is some other program: the bridge is gone all the same.
    return std::getline(comm, name) && name == "kestrova-bridge";
}

Claim claimBase(std::string_view record, std::string_view status, const Instance& self,
                const std::function<bool(long long)>& runs)
{
    Claim claim;
    claim.other = readInstance(record);
    if (status != kOnline) return claim;
    // Online without a record: a bridge from before records (or another
    // program) serves the base.
    if (!claim.other) {
        claim.kind = Claim::Kind::Served;
        return claim;
    }
    // Before the runs test, since this process's own pid runs and its own record would come out as
    // Served.
    if (claim.other->host == self.host && claim.other->pid == self.pid) return claim;
    // A pid can be looked up only on this host, so an online bridge recorded elsewhere ends as
    // Served.
    if (claim.other->host == self.host && !runs(claim.other->pid)) {
        claim.kind = Claim::Kind::TakeOver;
        return claim;
    }
    claim.kind = Claim::Kind::Served;
    return claim;
}

}  // namespace kestrova::bridge
