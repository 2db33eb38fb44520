#pragma once
// Serial ports on Windows through the Win32 communications calls. A port is
// opened for synchronous I/O; reads take what is queued and never wait. Every
// call checks that the handle is one this layer opened and has not closed, so
// a stale handle can never reach another object that reused its value.
#include "platform/serial/serial_device.h"

#include <set>
#include <string>

namespace kestrova::platform {

class WindowsSerialDeviceLayer : public SerialDeviceLayer {
public:
    WindowsSerialDeviceLayer() = default;
    // Closes whatever is still open.
    ~WindowsSerialDeviceLayer() override;
    WindowsSerialDeviceLayer(const WindowsSerialDeviceLayer&) = delete;
    WindowsSerialDeviceLayer& operator=(const WindowsSerialDeviceLayer&) = delete;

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
    std::string devicePathFor(int comNumber) const override;

private:
    bool isOpen(SerialHandle port) const { return open_.count(port) != 0; }

    std::set<SerialHandle> open_;
};

// The name CreateFile opens a port by: "\\.\COM12" for "COM12"; a name that
// has the device namespace prefix already stays as it is. Without the prefix
// only COM1 ... COM9 open.
std::string win32DeviceName(const std::string& name);

// The system's own words for a Win32 or Winsock error code (FormatMessage),
// on one line without the closing full stop; "error <code>" when it has none.
std::string windowsErrorText(unsigned long error);

}  // namespace kestrova::platform
