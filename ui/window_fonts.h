#pragma once
// The window's faces: a sans family for "MS Sans Serif" and a fixed-pitch one
// for "Terminal", sized in pixels (device-independent, so Qt's high-DPI scaling
// enlarges them together with the layout). Each system has its own unit, chosen
// in ui/CMakeLists.txt: window_fonts_windows.cpp asks for the faces Windows
// ships, window_fonts_liberation.cpp for the Liberation families elsewhere.
#include <QFont>

namespace kestrova::ui {

QFont sansFont(int pixelHeight, bool bold = false);
QFont fixedPitchFont(int pixelHeight);

}  // namespace kestrova::ui
