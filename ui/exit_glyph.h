#pragma once
#include <QIcon>

namespace kestrova::ui {

// The glyph of "Exit": a green figure walking out.
QIcon exitGlyph();

}  // namespace kestrova::ui
