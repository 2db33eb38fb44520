#pragma once
// Serial ports on POSIX ttys. "COM1" ... "COM16" name devices of one directory
// by the table of com_port_names.h; any other name is a device path. Nothing here waits: the device is open
// non-blocking, a read takes what is queued and a write what the driver's
// output queue has room for.
#include "platform/serial/serial_device.h"

#include <map>
#include <string>

namespace kestrova::platform {

inline constexpr const char* kDefaultSerialDeviceDirectory = "/dev";

class PosixSerialDeviceLayer : public SerialDeviceLayer {
public:
    // deviceDirectory holds the tty devices ("/dev"); tests point it at a
    // directory of links to pseudo-terminals.
    explicit PosixSerialDeviceLayer(std::string deviceDirectory = kDefaultSerialDeviceDirectory);
    // Closes whatever is still open.
    ~PosixSerialDeviceLayer() override;
    PosixSerialDeviceLayer(const PosixSerialDeviceLayer&) = delete;
    PosixSerialDeviceLayer& operator=(const PosixSerialDeviceLayer&) = delete;

    // The file "COM<n>" opens under deviceDirectory; empty outside COM1..COM16.
    std::string devicePathFor(int comNumber) const override;
    int waitableDescriptor(SerialHandle port) const override;

    SerialHandle open(const std::string& name, SerialOpenError& error) override;
    bool setupQueues(SerialHandle port, std::uint32_t inputSize, std::uint32_t outputSize) override;
    bool purge(SerialHandle port, std::uint32_t flags) override;
    bool getLineSettings(SerialHandle port, LineSettings& settings) override;
    bool setLineSettings(SerialHandle port, const LineSettings& settings) override;
    bool write(SerialHandle port, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
    bool read(SerialHandle port, std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) override;
    bool clearError(SerialHandle port, CommStatus& status) override;
    bool modemStatus(SerialHandle port, std::uint32_t& status) override;
    bool escape(SerialHandle port, EscapeFunction function) override;
    bool close(SerialHandle port) override;

private:
    // The driver's running error counts, where it keeps them; clearError
    // reports the kinds that grew since the previous call.
    struct ErrorCounts {
        int frame = 0;
        int overrun = 0;
        int parity = 0;
        int brk = 0;
        int bufferOverrun = 0;
    };
    struct OpenPort {
        int fd = -1;
        ErrorCounts counted{};
    };

    OpenPort* find(SerialHandle port);
    // The device file a name opens: the table's for a COM name, else the name itself.
    std::string pathOf(const std::string& name) const;

    std::string deviceDirectory_;
    std::map<SerialHandle, OpenPort> open_;
};

}  // namespace kestrova::platform
