#include "tools/kestrova-bridge/owed_offs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace kestrova::bridge {

OwedOffFile::OwedOffFile(std::string path, std::vector<std::string> boards)
    : path_(std::move(path)), boards_(std::move(boards))
{
}

std::vector<OwedOff> OwedOffFile::read() const
{
    std::vector<OwedOff> out;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string board, why;
        int relay = -1;
        if (!(fields >> board >> relay >> why) || relay < 0 || relay > 3) continue;
        for (std::size_t b = 0; b < boards_.size(); ++b) {
            if (boards_[b] != board) continue;
            out.push_back({b, relay, why == "max_on" ? CommandSource::Kind::MaxOn : CommandSource::Kind::Pulse});
        }
    }
    return out;
}

bool OwedOffFile::write(const std::vector<OwedOff>& owed, std::string& error) const
{
    std::string text;
    for (const OwedOff& o : owed)
        text += boards_[o.board] + " " + std::to_string(o.relay) +
                (o.why == CommandSource::Kind::MaxOn ? " max_on\n" : " pulse\n");
    const std::string aside = path_ + ".new";
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + aside + ": " + std::strerror(errno);
        return false;
    }
    // In the file before the ON it guards leaves: a crash or kill -9 of the
    // bridge, and an orderly reboot, keep it. Not fsync'ed: that took tens of
    // milliseconds on a busy disk, in the way of other relays' OFFs on the
    // link; a power cut right after an ON may lose it, and then only a
    // pulse_ms relay is still switched OFF (found ON at start).
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int writeErrno = errno;
    ::close(fd);
    if (!written || std::rename(aside.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(written ? errno : writeErrno);
        return false;
    }
    return true;
}

}  // namespace kestrova::bridge
