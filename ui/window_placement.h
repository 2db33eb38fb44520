#pragma once
// Where the window opens. The definition places it at (337, 293) in
// device-independent pixels; at 150 % display scaling a 1366 x 768 screen is
// only 911 x 512 of those, and the window would open partly off screen.
#include <QPoint>
#include <QRect>

namespace kestrova::ui {

// wanted's place when the free area of the screen holds all of it there,
// else moved just far enough to lie inside it (its top-left corner inside
// whatever the size, so the title bar can always be reached).
QPoint placeWithin(const QRect& wanted, const QRect& available);

}  // namespace kestrova::ui
