/*
 * Turns an exception escaping a handler into a modal error box, after which the caller carries on.
 */
#include "platform/platform.h"

#include "platform/exception.h"

#include <exception>

namespace kestrova::platform {

void Platform::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        showMessage(exceptionDisplayText(e.what()), MessageIcon::Error);
    } catch (...) {
        // A thrown non-std::exception has no what(), so this shows "Unknown exception."
        showMessage(exceptionDisplayText("Unknown exception"), MessageIcon::Error);
    }
}

}  // namespace kestrova::platform
