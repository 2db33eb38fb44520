#pragma once
// Controls the window keeps although the page control lies over them: no one
// sees them, so no one reaches them either. They take no keyboard focus, and
// assistive tools are told they are not showing (AT-SPI clients such as
// screen readers skip what is neither visible nor showing).
class QWidget;

namespace kestrova::ui {

void keepCoveredControlOutOfReach(QWidget& control);

// Whether keepCoveredControlOutOfReach was applied to the control.
bool isCoveredControl(const QWidget& control);

}  // namespace kestrova::ui
