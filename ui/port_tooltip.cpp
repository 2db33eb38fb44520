#include "ui/port_tooltip.h"

namespace kestrova::ui {

QString portTooltip(int comNumber, const std::string& devicePath, PortAccess access)
{
    if (devicePath.empty()) return {};
    QString state;
    switch (access) {
    case PortAccess::Accessible: state = QStringLiteral("present"); break;
    case PortAccess::Absent: state = QStringLiteral("absent"); break;
    case PortAccess::NotAccessible:
        state = QStringLiteral("not accessible to you: join the dialout group "
                               "(sudo usermod -aG dialout $USER, then log in again)");
        break;
    }
    return QStringLiteral("COM%1 — %2: %3").arg(comNumber).arg(QString::fromStdString(devicePath), state);
}

}  // namespace kestrova::ui
