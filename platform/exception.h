#pragma once
// The base of the exceptions a handler may raise, carrying only a message text,
// and the text the standard exception display shows for it.
#include <stdexcept>
#include <string>

namespace kestrova::platform {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not the number it should be ("'%s' is not a valid integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The message as the error box shows it: a full stop is added when the last
// byte sorts after "." (so "...!" stays, a letter, digit or multi-byte
// character gets one).
std::string exceptionDisplayText(const std::string& message);

// "'<text>' is not a valid integer value"
std::string notAnIntegerMessage(const std::string& text);

}  // namespace kestrova::platform
