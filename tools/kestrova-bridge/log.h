#pragma once
// One line per event, written whole (journal-friendly: no time stamps, the
// journal adds its own). Tests catch the lines instead.
#include <functional>
#include <string>

namespace kestrova::bridge {

class Log {
public:
    using Sink = std::function<void(const std::string&)>;
    // No sink: standard error.
    explicit Log(Sink sink = {});
    void operator()(const std::string& line) const;

private:
    Sink sink_;
};

}  // namespace kestrova::bridge
