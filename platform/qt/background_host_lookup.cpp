#include "platform/qt/background_host_lookup.h"

#include "platform/socket/host_lookup.h"
#include "platform/socket/socket_error_codes.h"

#include <QMetaObject>

#include <mutex>
#include <system_error>
#include <thread>

namespace kestrova::platform {

// What the lookup's thread shares with the asker: where to post the result,
// or nothing once the asker has given the lookup up. The thread posts under
// the lock, so the receiver cannot go away while it posts.
struct BackgroundHostLookup::Handoff {
    std::mutex mutex;
    QObject* receiver = nullptr;
};

BackgroundHostLookup::BackgroundHostLookup(Resolver resolver) : resolver_(std::move(resolver))
{
    if (!resolver_) resolver_ = sockets::lookupIPv4;
}

BackgroundHostLookup::~BackgroundHostLookup() { abandon(); }

namespace {

// Posts done's call to the receiver, if the lookup is still wanted; the call
// checks again on arrival, since the lookup may be given up while it waits.
void deliver(const std::shared_ptr<BackgroundHostLookup::Handoff>& handoff, BackgroundHostLookup::Done done,
             std::vector<std::uint32_t> addresses, int error)
{
    const std::lock_guard<std::mutex> lock(handoff->mutex);
    if (!handoff->receiver) return;
    QMetaObject::invokeMethod(
        handoff->receiver,
        [handoff, done = std::move(done), addresses = std::move(addresses), error]() mutable {
            {
                const std::lock_guard<std::mutex> stillWanted(handoff->mutex);
                if (!handoff->receiver) return;
            }
            done(std::move(addresses), error);
        },
        Qt::QueuedConnection);
}

}  // namespace

void BackgroundHostLookup::start(const std::string& host, Done done)
{
    abandon();
    auto handoff = std::make_shared<Handoff>();
    handoff->receiver = &receiver_;
    current_ = handoff;
    try {
        std::thread([handoff, host, resolver = resolver_, done]() mutable {
            int error = 0;
            std::vector<std::uint32_t> addresses = resolver(host, error);
            deliver(handoff, std::move(done), std::move(addresses), error);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup fails, reported as any failed lookup.
        deliver(handoff, std::move(done), {}, sockets::kSocketResource);
    }
}

void BackgroundHostLookup::abandon()
{
    if (!current_) return;
    {
        const std::lock_guard<std::mutex> lock(current_->mutex);
        current_->receiver = nullptr;
    }
    current_.reset();
}

}  // namespace kestrova::platform
