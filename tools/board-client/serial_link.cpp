#include "tools/board-client/serial_link.h"

#include "platform/serial/serial_device.h"
#include "tools/board-client/port_location.h"
#include "tools/board-client/system.h"

#include <algorithm>

namespace kestrova::client {

namespace {

using namespace kestrova::platform;

// A wait for bytes sleeps on the port's descriptor where the layer gives one
// (POSIX). Where it gives none (Windows: the port is opened for synchronous
// I/O, as the serial component needs, so there is no handle to wait on
// beside Ctrl+C), and after a wake-up that brought nothing (a hung-up device
// stays readable), it asks the receive queue's count this often. Ctrl+C
// wakes either at once.
constexpr auto kLookInterval = std::chrono::milliseconds(2);
constexpr std::uint32_t kQueueSize = 4096;

class SerialLink : public Link {
public:
    SerialLink(PortLocation where, SerialHandle port) : where_(std::move(where)), port_(port) {}
    ~SerialLink() override
    {
        where_.layer->close(port_);
        if (where_.release) where_.release();
    }
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void discardInput() override
    {
        where_.layer->purge(port_, kPurgeRxClear);
    }

    bool send(std::span<const std::uint8_t> bytes, std::string& reason) override
    {
        std::uint32_t written = 0;
        if (where_.layer->write(port_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written)) return true;
        reason = lost().reason;  // a write fails only on a port that has hung up (or is choked)
        return false;
    }

    Received receive(Deadline deadline) override
    {
        SerialDeviceLayer& layer = *where_.layer;
        const int descriptor = layer.waitableDescriptor(port_);
        bool wokeForNothing = false;
        for (;;) {
            // Reads never wait (and a read that finds nothing cannot be told
            // from end of file), so only what the queue holds is read; a port
            // whose queue cannot be asked has hung up.
            CommStatus status;
            if (!layer.clearError(port_, status)) return lost();
            if (status.inQueue > 0) {
                std::uint8_t buffer[512];
                std::uint32_t got = 0;
                if (!layer.read(port_, buffer, std::min<std::uint32_t>(status.inQueue, sizeof buffer), got))
                    return lost();
                if (got > 0) return {Received::Kind::Bytes, {buffer, buffer + got}, {}};
            }
            const Deadline now = Clock::now();
            if (now >= deadline) return {Received::Kind::TimedOut, {}, {}};
            const bool sleepOnPort = descriptor >= 0 && !wokeForNothing;
            const os::WaitResult waited = sleepOnPort ? os::waitReadable(descriptor, deadline)
                                                      : os::waitReadable(-1, std::min(deadline, now + kLookInterval));
            if (waited == os::WaitResult::Interrupted) return {Received::Kind::Interrupted, {}, {}};
            wokeForNothing = sleepOnPort && waited == os::WaitResult::Ready;
        }
    }

private:
    Received lost() const
    {
        return {Received::Kind::Lost, {}, where_.shownName + " hung up (device removed or closed)"};
    }

    PortLocation where_;
    SerialHandle port_;
};

}  // namespace

std::unique_ptr<Link> openSerial(const SerialTarget& target, std::string& error)
{
    auto where = locatePort(target.port, error);
    if (!where) return nullptr;
    const auto fail = [&](const std::string& why) -> std::unique_ptr<Link> {
        if (where->release) where->release();
        error = "cannot open " + where->shownName + ": " + why;
        return nullptr;
    };
    SerialDeviceLayer& layer = *where->layer;
    const SerialHandle port = layer.open(where->comName);
    if (port == SerialHandle::None) return fail(os::serialOpenProblem(where->problemPath));
    // Line settings as the console sets them: the driver's record with the
    // speed, 8 data bits, no parity, one stop bit, and flags assigned (not
    // merged) to binary alone: no handshaking, DTR and RTS held low.
    LineSettings settings;
    const bool set = layer.setupQueues(port, kQueueSize, kQueueSize) && layer.purge(port, kPurgeAll) &&
                     layer.getLineSettings(port, settings);
    settings.baudRate = target.baud;
    settings.flags = kLineBinary;
    settings.parity = kParityNone;
    settings.byteSize = 8;
    settings.stopBits = kStopBitsOne;
    if (!set || !layer.setLineSettings(port, settings)) {
        layer.close(port);
        return fail("the port refused " + std::to_string(target.baud) + " baud 8N1");
    }
    return std::make_unique<SerialLink>(std::move(*where), port);
}

}  // namespace kestrova::client
