/*
 * Runs FcInit on a thread that wait() joins; without KESTROVA_HAVE_FONTCONFIG both do nothing.
 */
#include "ui/fontconfig_start.h"

#ifdef KESTROVA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace kestrova::ui {

#ifdef KESTROVA_HAVE_FONTCONFIG

FontconfigStart::FontconfigStart() : thread_([] { FcInit(); }) {}

void FontconfigStart::wait()
{
    // False after the first join, so the destructor may follow an explicit wait().
    if (thread_.joinable()) thread_.join();
}

#else

FontconfigStart::FontconfigStart() = default;

void FontconfigStart::wait() {}

#endif

FontconfigStart::~FontconfigStart() { wait(); }

}  // namespace kestrova::ui
