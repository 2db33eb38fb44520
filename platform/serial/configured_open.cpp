/*
 * Takes a port through open, queues, purge and line settings in that order, using the device layer
 * passed in. Only a failed open or refused queues ends without a port; a failed purge or line
 * setting shows in configured alone.
 */
#include "platform/serial/configured_open.h"

namespace kestrova::platform {

bool applyLineConfig(SerialDeviceLayer& layer, SerialHandle port, const LineConfig& line)
{
    LineSettings settings;
    if (!layer.getLineSettings(port, settings)) return false;
    settings.baudRate = line.baudRate;
    settings.flags = line.flags;
    settings.byteSize = line.byteSize;
    settings.parity = line.parity;
    settings.stopBits = line.stopBits;
    return layer.setLineSettings(port, settings);
}

OpenedPort openSerialPort(SerialDeviceLayer& layer, const std::string& name, const LineConfig& line)
{
    OpenedPort opened;
    const SerialHandle port = layer.open(name, opened.error);
    if (port == SerialHandle::None) return opened;
    if (!layer.setupQueues(port, kSerialQueueSize, kSerialQueueSize)) {
        layer.close(port);
        opened.error = {SerialOpenFailure::QueuesRefused, {}};
        return opened;
    }
    opened.port = port;
    const bool purged = layer.purge(port, kPurgeAll);
    // Runs whatever purge returned, so a port that could not be emptied still gets its line
    // settings.
    const bool lineSet = applyLineConfig(layer, port, line);
    opened.configured = purged && lineSet;
    return opened;
}

}  // namespace kestrova::platform
