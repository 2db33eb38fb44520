/*
 * Hands each line to the sink or, without one, writes it with its line end in one call under a
 * lock, so lines from several threads do not mix.
 */
#include "tools/kestrova-bridge/log.h"

#include <cstdio>
#include <mutex>

namespace kestrova::bridge {

Log::Log(Sink sink) : sink_(std::move(sink)) {}

void Log::operator()(const std::string& line) const
{
    if (sink_) {
        sink_(line);
        return;
    }
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

}  // namespace kestrova::bridge
