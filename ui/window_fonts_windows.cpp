#include "ui/window_fonts.h"

#include <QStringList>

// Windows: the faces every Windows PC has. The window is drawn in "MS Sans
// Serif"; Windows keeps that name for a bitmap face of a few fixed sizes and
// substitutes its outline successor, "Microsoft Sans Serif", wherever text is
// scaled (Qt itself swaps the bitmap face for Arial above 18 px). Asking for the
// successor first keeps the same face at every display scaling.
namespace kestrova::ui {

QFont sansFont(int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// The definition's "Terminal" is a bitmap face; "Courier New" is the
// fixed-pitch face every Windows ships, and has the advance of Liberation Mono
// on Linux, so the hex columns fill the same width on both.
QFont fixedPitchFont(int pixelHeight)
{
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Consolas")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace kestrova::ui
