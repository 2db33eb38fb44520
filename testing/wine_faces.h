#pragma once
// Under Wine the window's tests run on Qt's offscreen platform, which reads its
// faces from one folder (KESTROVA_WINE_FONT_DIR, the Liberation families)
// instead of the system's: "Microsoft Sans Serif", "MS Sans Serif" and
// "Courier New", which the window asks for on Windows, are not there. As
// tests/windows/wine_fonts.reg does for Wine's own drawing, each is stood in for
// by the Liberation face of its metrics (Arial's and Courier New's), so the
// captions are measured in a face of the right widths rather than whatever the
// platform falls back to. Nothing changes on Windows or Linux.
#include "testing/wine_departures.h"

#include <QFont>
#include <QString>

namespace kestrova::wine {

inline void standInWindowsFaces()
{
    if (!running()) return;
    for (const char* sans : {"Microsoft Sans Serif", "MS Sans Serif"})
        QFont::insertSubstitution(QLatin1String(sans), QStringLiteral("Liberation Sans"));
    for (const char* mono : {"Courier New", "Consolas"})
        QFont::insertSubstitution(QLatin1String(mono), QStringLiteral("Liberation Mono"));
}

}  // namespace kestrova::wine
