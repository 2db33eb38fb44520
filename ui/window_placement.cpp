/*
 * Finds the top-left corner that keeps a window inside the free screen area, treating each axis
 * separately.
 */
#include "ui/window_placement.h"

#include <algorithm>

namespace kestrova::ui {

QPoint placeWithin(const QRect& wanted, const QRect& available)
{
    // QRect::right() is left + width - 1, hence the + 1. With 911 pixels free from 0, a window 625
    // wide wanted at 337 goes to 286. If it is wider than the area, the outer max wins and gives
    // the left edge.
    const int x = std::max(available.left(), std::min(wanted.left(), available.right() + 1 - wanted.width()));
    const int y = std::max(available.top(), std::min(wanted.top(), available.bottom() + 1 - wanted.height()));
    return {x, y};
}

}  // namespace kestrova::ui
