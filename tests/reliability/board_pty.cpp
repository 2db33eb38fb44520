#include "board_pty.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace kestrova::test {

BoardPty::BoardPty() { open(); }

BoardPty::~BoardPty() { close(); }

bool BoardPty::open()
{
    int slave = -1;
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master_, &slave, nullptr, &raw, nullptr) != 0) {
        master_ = -1;
        return false;
    }
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // A new link under a temporary name, renamed over the old one: the name
    // never dangles half made.
    const QByteArray name = (dir_.path() + "/ttyUSB0").toLocal8Bit();
    const QByteArray fresh = name + "." + QByteArray::number(++generation_);
    const bool linked = ::symlink(::ttyname(slave), fresh.constData()) == 0 &&
                        ::rename(fresh.constData(), name.constData()) == 0;
    // Nobody but the console holds the slave: the master alone keeps the pty.
    ::close(slave);
    if (!linked) close();
    return linked;
}

void BoardPty::close()
{
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    pending_.clear();
    sent_.clear();
}

void BoardPty::lose() { close(); }

bool BoardPty::bringBack()
{
    close();
    return open();
}

void BoardPty::send(const QByteArray& bytes)
{
    pending_ += bytes;
    pump();
}

bool BoardPty::pump()
{
    while (!pending_.isEmpty() && master_ >= 0) {
        const ssize_t n = ::write(master_, pending_.constData(), size_t(pending_.size()));
        if (n > 0)
            pending_.remove(0, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // the line is full for now
    }
    if (pending_.isEmpty()) pending_ = QByteArray();  // no flood's worth of capacity kept
    return pending_.isEmpty();
}

QByteArray BoardPty::sentSoFar()
{
    char chunk[4096];
    for (ssize_t n; master_ >= 0 && (n = ::read(master_, chunk, sizeof chunk)) > 0;) sent_.append(chunk, int(n));
    return sent_;
}

}  // namespace kestrova::test
