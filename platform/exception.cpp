/*
 * Builds the texts of error messages as new strings.
 */
#include "platform/exception.h"

namespace kestrova::platform {

std::string exceptionDisplayText(const std::string& message)
{
    // back() is undefined on an empty string; the unsigned casts make bytes above 127 sort after
    // ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string notAnIntegerMessage(const std::string& text)
{
    return "'" + text + "' is not a valid integer value";
}

}  // namespace kestrova::platform
