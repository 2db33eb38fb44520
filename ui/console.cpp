/*
 * Builds the console from the caller's parts, creating the machine's own serial layer or socket
 * where none was given. Console owns both through its private pointers, and the other members use
 * them by reference. The constructor body then sets up the serial component and the window.
 */
#include "ui/console.h"

#include "platform/qt/event_loop_client_socket.h"
#include "platform/serial/system_serial.h"

namespace kestrova::ui {

namespace {

std::unique_ptr<platform::SerialDeviceLayer> serialLayer(ConsoleParts& parts)
{
    // Moving hands ownership to the Console and leaves the pointer in parts null.
    if (parts.serialPorts) return std::move(parts.serialPorts);
    return platform::createSystemSerialDeviceLayer(parts.serialDeviceDirectory);
}

std::unique_ptr<platform::TClientSocket> clientSocket(ConsoleParts& parts, platform::Platform& platform)
{
    if (parts.socket) return std::move(parts.socket);
    return std::make_unique<platform::EventLoopClientSocket>(platform);
}

}  // namespace

Console::Console(platform::Platform& platform, ConsoleParts parts)
    : platform(platform),
      serialPorts_(serialLayer(parts)),
      socket_(clientSocket(parts, platform)),
      SerialPorts(*serialPorts_),
      ClientSocket1(*socket_),
      Form1(platform, Protocol, Links),
      Comm1(platform, SerialPorts),
      Links(platform, Form1, Comm1, ClientSocket1, Protocol),
      Protocol(platform, Form1, Links)
{
    // Comm1 as the window defines it; the line settings are the component's own.
    Comm1.setRThreshold(1);
    Comm1.setInputLen(0);
    // The lambda keeps this, which stays valid because a Console cannot be copied or moved.
    Form1.setPortListTooltips([this](int comNumber) { return SerialPorts.devicePathFor(comNumber); });
    // Runs last, when each member it might reach is constructed and the tooltip source is set.
    Form1.FormCreate();
}

Console::~Console() = default;

}  // namespace kestrova::ui
