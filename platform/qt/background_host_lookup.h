#pragma once
// Looks a host name up on a thread of its own, so the UI thread never waits on
// the resolver, and hands the addresses back through the event loop of the
// thread that asked. A lookup abandoned (by a newer one or by destroying this)
// is left to finish on its own; its result is dropped, never delivered.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

namespace kestrova::platform {

class BackgroundHostLookup {
public:
    // The resolver the thread runs: the addresses, or none with error set.
    using Resolver = std::function<std::vector<std::uint32_t>(const std::string& host, int& error)>;
    // Runs on the asking thread with the addresses (empty on failure).
    using Done = std::function<void(std::vector<std::uint32_t> addresses, int error)>;

    // resolver: the system's lookup (sockets::lookupIPv4) unless a test gives its own.
    explicit BackgroundHostLookup(Resolver resolver = {});
    ~BackgroundHostLookup();
    BackgroundHostLookup(const BackgroundHostLookup&) = delete;
    BackgroundHostLookup& operator=(const BackgroundHostLookup&) = delete;

    // Abandons any lookup under way and starts one for host; done runs later
    // from the event loop, never inside start().
    void start(const std::string& host, Done done);
    // Drops the lookup under way, if any: its done will not run.
    void abandon();

    struct Handoff;  // shared with the lookup's thread

private:
    Resolver resolver_;
    QObject receiver_;  // the asking thread's queue; posted results die with it
    std::shared_ptr<Handoff> current_;
};

}  // namespace kestrova::platform
