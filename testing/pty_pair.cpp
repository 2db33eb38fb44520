#include "testing/pty_pair.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrova::testing {

PtyPair::PtyPair(Slave slave) : holding_(slave) { open(); }

PtyPair::~PtyPair() { close(); }

bool PtyPair::open()
{
    int slave = -1;
    termios raw{};
    ::cfmakeraw(&raw);
    const termios* settings = holding_ == Slave::LeftToTheConsole ? &raw : nullptr;
    if (!dir_.isValid() || ::openpty(&master_, &slave, nullptr, settings, nullptr) != 0) {
        master_ = -1;
        return false;
    }
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // A new link under a temporary name, renamed over the old one: the name
    // never dangles half made.
    const QByteArray name = QByteArray::fromStdString(devicePath());
    const QByteArray fresh = name + "." + QByteArray::number(++generation_);
    const bool linked = ::symlink(::ttyname(slave), fresh.constData()) == 0 &&
                        ::rename(fresh.constData(), name.constData()) == 0;
    if (holding_ == Slave::HeldByTest)
        slave_ = slave;
    else
        ::close(slave);  // nobody but the console holds the slave
    if (!linked) close();
    return linked;
}

void PtyPair::close()
{
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
    pending_.clear();
    sent_.clear();
}

void PtyPair::lose() { close(); }

bool PtyPair::bringBack()
{
    close();
    return open();
}

speed_t PtyPair::speed() const
{
    // On Linux the master's settings calls reach the slave's line.
    termios t{};
    ::tcgetattr(slave_ >= 0 ? slave_ : master_, &t);
    return ::cfgetospeed(&t);
}

int PtyPair::queuedAtPort() const
{
    int n = 0;
    return slave_ >= 0 && ::ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
}

bool PtyPair::waitUntilQueued(int count, int timeoutMs) const
{
    // The pty announces nothing to this end when bytes reach the slave's
    // queue, so the queue is looked at every millisecond.
    const QDeadlineTimer deadline(timeoutMs);
    do {
        if (queuedAtPort() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!deadline.hasExpired());
    return queuedAtPort() >= count;
}

bool PtyPair::send(const QByteArray& bytes)
{
    pending_ += bytes;
    return pump();
}

bool PtyPair::send(const std::vector<std::uint8_t>& bytes)
{
    return send(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

bool PtyPair::pump()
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

QByteArray PtyPair::sentSoFar()
{
    char chunk[4096];
    for (ssize_t n; master_ >= 0 && (n = ::read(master_, chunk, sizeof chunk)) > 0;) sent_.append(chunk, int(n));
    return sent_;
}

QByteArray PtyPair::waitForSent(qsizetype count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (sentSoFar().size() < count && master_ >= 0 && !deadline.hasExpired()) {
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 100)));
        if (ready > 0 && !(p.revents & POLLIN)) break;  // hung up: nothing more will come
    }
    return sent_;
}

void PtyPair::takeSent()
{
    sentSoFar();
    sent_.clear();
}

}  // namespace kestrova::testing
