/*
 * Builds the tooltip of one port from an access state the caller passes in; it queries no device
 * itself.
 */
#include "ui/port_tooltip.h"

namespace kestrova::ui {

QString portTooltip(int comNumber, const std::string& devicePath, platform::PortAccess access)
{
    if (devicePath.empty()) return {};
    QString state;
    switch (access) {
    case platform::PortAccess::Accessible: state = QStringLiteral("present"); break;
    case platform::PortAccess::Absent: state = QStringLiteral("absent"); break;
    case platform::PortAccess::NotAccessible:
        state = QStringLiteral("not accessible to you: join the dialout group "
                               "(sudo usermod -aG dialout $USER, then log in again)");
        break;
    }
    // Path and state go in with one call, so a "%3" inside the path stays as it is.
    return QStringLiteral("COM%1 — %2: %3").arg(comNumber).arg(QString::fromStdString(devicePath), state);
}

}  // namespace kestrova::ui
