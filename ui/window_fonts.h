#pragma once
// The window's faces: a sans family standing in for "MS Sans Serif" and a
// fixed-pitch one for "Terminal", sized in pixels (device-independent, so Qt's
// high-DPI scaling enlarges them together with the layout).
#include <QFont>

namespace kestrova::ui {

QFont sansFont(int pixelHeight, bool bold = false);
QFont fixedPitchFont(int pixelHeight);

}  // namespace kestrova::ui
