#include "tools/board-client/serial_link.h"

#include "platform/serial/configured_open.h"
#include "platform/serial/port_access.h"
#include "platform/serial/system_serial.h"
#include "tools/board-client/port_location.h"
#include "tools/board-client/system.h"

#include <algorithm>
#include <utility>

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

class SerialLink : public Link {
public:
    SerialLink(std::unique_ptr<SerialDeviceLayer> layer, std::string shownName, SerialHandle port)
        : layer_(std::move(layer)), shownName_(std::move(shownName)), port_(port)
    {
    }
    ~SerialLink() override { layer_->close(port_); }
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void discardInput() override
    {
        layer_->purge(port_, kPurgeRxClear);
    }

    bool send(std::span<const std::uint8_t> bytes, std::string& reason) override
    {
        std::uint32_t written = 0;
        if (layer_->write(port_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written)) return true;
        reason = lost().reason;  // a write fails only on a port that has hung up (or is choked)
        return false;
    }

    Received receive(Deadline deadline) override
    {
        SerialDeviceLayer& layer = *layer_;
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
        return {Received::Kind::Lost, {}, shownName_ + " hung up (device removed or closed)"};
    }

    std::unique_ptr<SerialDeviceLayer> layer_;
    std::string shownName_;
    SerialHandle port_;
};

}  // namespace

std::unique_ptr<Link> openSerial(const SerialTarget& target, std::string& error)
{
    const auto shownName = shownPortName(target.port, error);
    if (!shownName) return nullptr;
    auto layer = createSystemSerialDeviceLayer();
    // Line settings as the console sets them: the speed, 8 data bits, no
    // parity, one stop bit, no handshaking, DTR and RTS held low.
    LineConfig line;
    line.baudRate = target.baud;
    const OpenedPort opened = openSerialPort(*layer, target.port, line);
    const std::string refused = "the port refused " + std::to_string(target.baud) + " baud 8N1";
    if (opened.port == SerialHandle::None) {
        const bool queues = opened.error.reason == SerialOpenFailure::QueuesRefused;
        error = "cannot open " + *shownName + ": " + (queues ? refused : openFailureText(opened.error));
        return nullptr;
    }
    if (!opened.configured) {
        layer->close(opened.port);
        error = "cannot open " + *shownName + ": " + refused;
        return nullptr;
    }
    return std::make_unique<SerialLink>(std::move(layer), *shownName, opened.port);
}

}  // namespace kestrova::client
