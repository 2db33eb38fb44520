#include "ui/window_fonts.h"

// Linux: the Liberation families, metric-compatible with Arial and Courier New,
// which the Debian package recommends (fonts-liberation).

namespace kestrova::ui {

QFont sansFont(int pixelHeight, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// The hex columns of the log and of "Received data" line up only in a
// fixed-pitch face.
QFont fixedPitchFont(int pixelHeight)
{
    QFont font(QStringLiteral("Liberation Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace kestrova::ui
