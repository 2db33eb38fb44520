#pragma once
// The console's one composition root. The program, the tests and the
// benchmarks all build the console here; a caller may put its own platform,
// serial layer (or only the layer's device directory) and client socket in
// place of the machine's, and changes nothing else.
//
// The parts are made in this order, each from those before it:
//   platform -> serial layer -> socket -> window -> serial component ->
//   link control -> protocol.
// The window comes before the links and the protocol because both write to
// its controls (through the link view and the console view). The window's
// buttons reach the link control and the protocol, and the link control
// reaches the protocol's assembly and TCP flag, only from the first event on:
// those two are handed over as references and used once they exist.
#include "links/comm/tcomm.h"
#include "links/link_control/link_control.h"
#include "platform/client_socket.h"
#include "platform/platform.h"
#include "platform/serial/serial_device.h"
#include "protocol/device_protocol.h"
#include "ui/main_window.h"

#include <memory>
#include <string>

namespace kestrova::ui {

// What a caller may put in place of the machine's own parts.
struct ConsoleParts {
    // The serial ports; null for the machine's own.
    std::unique_ptr<platform::SerialDeviceLayer> serialPorts;
    // Where the machine's serial layer looks up the "COM<n>" devices; empty
    // for /dev. Only used when serialPorts is null.
    std::string serialDeviceDirectory;
    // The client socket; null for the Qt socket.
    std::unique_ptr<platform::TClientSocket> socket;
};

class Console {
public:
    explicit Console(platform::Platform& platform, ConsoleParts parts = {});
    // Nothing is closed first: closing the window ends the program with its
    // links as they are, and a pending reply is abandoned.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    platform::Platform& platform;

private:
    std::unique_ptr<platform::SerialDeviceLayer> serialPorts_;
    std::unique_ptr<platform::TClientSocket> socket_;

public:
    platform::SerialDeviceLayer& SerialPorts;
    platform::TClientSocket& ClientSocket1;
    TForm1 Form1;
    links::TComm Comm1;
    links::LinkControl Links;
    protocol::DeviceProtocol Protocol;
};

}  // namespace kestrova::ui
