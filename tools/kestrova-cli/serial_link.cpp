#include "serial_link.h"

#include "platform/serial/com_port_names.h"
#include "platform/serial/serial_device.h"
#include "platform/serial/system_serial.h"
#include "system.h"

#include <algorithm>
#include <optional>

namespace kestrova::cli {

namespace {

using namespace kestrova::platform;

// Where the layer gives a descriptor to wait on, a wait for bytes sleeps on
// it; else, and after a wake-up that brought nothing (a hung-up device stays
// readable), it looks at the port this often. Ctrl+C wakes either at once.
constexpr auto kLookInterval = std::chrono::milliseconds(2);
constexpr std::uint32_t kQueueSize = 4096;

class SerialLink : public Link {
public:
    SerialLink(std::unique_ptr<SerialDeviceLayer> layer, SerialHandle port, std::string shownPath,
               std::string linkDirectory, std::string linkName)
        : layer_(std::move(layer)),
          port_(port),
          shownPath_(std::move(shownPath)),
          linkDirectory_(std::move(linkDirectory)),
          linkName_(std::move(linkName))
    {
    }
    ~SerialLink() override
    {
        layer_->close(port_);
        if (!linkDirectory_.empty()) os::removeLinkDirectory(linkDirectory_, linkName_);
    }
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
        const int descriptor = layer_->waitableDescriptor(port_);
        bool wokeForNothing = false;
        for (;;) {
            // Reads never wait (and a read that finds nothing cannot be told
            // from end of file), so only what the queue holds is read; a port
            // whose queue cannot be asked has hung up.
            CommStatus status;
            if (!layer_->clearError(port_, status)) return lost();
            if (status.inQueue > 0) {
                std::uint8_t buffer[512];
                std::uint32_t got = 0;
                if (!layer_->read(port_, buffer, std::min<std::uint32_t>(status.inQueue, sizeof buffer), got))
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
    Received lost() const { return {Received::Kind::Lost, {}, shownPath_ + " hung up (device removed or closed)"}; }

    std::unique_ptr<SerialDeviceLayer> layer_;
    SerialHandle port_;
    std::string shownPath_;
    std::string linkDirectory_;
    std::string linkName_;
};

// The COM number whose table entry is this device file name ("ttyUSB0" -> 5).
std::optional<int> comNumberOfDeviceName(const std::string& name)
{
    for (int n = 1; n <= kHighestComNumber; ++n)
        if (posixDeviceNameFor(n) == name) return n;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<Link> openSerial(const SerialTarget& target, std::string& error)
{
    // The layer opens "COM<n>" under one directory by the console's table. A
    // device path whose file name is in the table is opened under its own
    // directory; any other path (/dev/serial/by-id/..., /dev/ttyUSB7) through
    // a private directory with a link of a table name to it.
    std::unique_ptr<SerialDeviceLayer> layer;
    std::string comName = target.port;
    std::string shownPath = target.port;
    std::string linkDirectory;
    std::string linkName;
    if (const auto n = comNumberFromName(target.port)) {
        layer = createSystemSerialDeviceLayer();
        if (const std::string path = layer->devicePathFor(*n); !path.empty()) shownPath = target.port + " (" + path + ")";
    } else {
        const auto slash = target.port.rfind('/');
        const std::string directory = slash == 0 ? "/" : target.port.substr(0, slash);
        const std::string name = target.port.substr(slash + 1);
        if (const auto n = comNumberOfDeviceName(name)) {
            layer = createSystemSerialDeviceLayer(directory);
            comName = "COM" + std::to_string(*n);
        } else {
            linkName = posixDeviceNameFor(1);
            std::string reason;
            linkDirectory = os::makeLinkDirectory(target.port, linkName, reason);
            if (linkDirectory.empty()) {
                error = "cannot open " + shownPath + ": " + reason;
                return nullptr;
            }
            layer = createSystemSerialDeviceLayer(linkDirectory);
            comName = "COM1";
        }
    }

    const auto fail = [&](const std::string& why) -> std::unique_ptr<Link> {
        if (!linkDirectory.empty()) os::removeLinkDirectory(linkDirectory, linkName);
        error = "cannot open " + shownPath + ": " + why;
        return nullptr;
    };
    const SerialHandle port = layer->open(comName);
    if (port == SerialHandle::None) {
        const auto number = comNumberFromName(comName);
        return fail(os::serialOpenProblem(linkDirectory.empty() ? layer->devicePathFor(number.value_or(0))
                                                                : target.port));
    }
    // Line settings as the console sets them: the driver's record with the
    // speed, 8 data bits, no parity, one stop bit, and flags assigned (not
    // merged) to binary alone: no handshaking, DTR and RTS held low.
    LineSettings settings;
    const bool set = layer->setupQueues(port, kQueueSize, kQueueSize) && layer->purge(port, kPurgeAll) &&
                     layer->getLineSettings(port, settings);
    settings.baudRate = target.baud;
    settings.flags = kLineBinary;
    settings.parity = kParityNone;
    settings.byteSize = 8;
    settings.stopBits = kStopBitsOne;
    if (!set || !layer->setLineSettings(port, settings)) {
        layer->close(port);
        return fail("the port refused " + std::to_string(target.baud) + " baud 8N1");
    }
    return std::make_unique<SerialLink>(std::move(layer), port, shownPath, linkDirectory, linkName);
}

}  // namespace kestrova::cli
