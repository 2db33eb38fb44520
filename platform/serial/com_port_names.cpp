#include "platform/serial/com_port_names.h"

namespace kestrova::platform {

std::optional<int> comNumberFromName(std::string_view name)
{
    for (int n = 1; n <= kHighestComNumber; ++n)
        if (name == "COM" + std::to_string(n)) return n;
    return std::nullopt;
}

std::string posixDeviceNameFor(int comNumber)
{
    // COM1-4: on-board UARTs; COM5-9: USB serial adapters; COM10-14: USB CDC
    // modems and boards; COM15-16: further UARTs, which the window's list
    // (COM1-14) leaves out and only kestrova-cli names.
    struct Range {
        int firstCom;
        int lastCom;
        const char* device;
        int firstIndex;
    };
    static constexpr Range kTable[] = {
        {1, 4, "ttyS", 0},
        {5, 9, "ttyUSB", 0},
        {10, 14, "ttyACM", 0},
        {15, 16, "ttyS", 4},
    };
    for (const Range& r : kTable)
        if (comNumber >= r.firstCom && comNumber <= r.lastCom)
            return r.device + std::to_string(r.firstIndex + comNumber - r.firstCom);
    return {};
}

}  // namespace kestrova::platform
