#pragma once
// A pseudo-terminal whose slave stands as <dir>/ttyUSB0, where the serial
// layer looks for "COM5" when it is given <dir>; the test plays the other end
// on the master. What the console writes is gathered from the master, what the
// test sends is queued there and written as the line takes it.
//
// Two ways to hold it:
// - Slave::LeftToTheConsole: the line is raw from the start and only the
//   console holds the slave, so the master alone keeps the pty: lose() hangs
//   the port up under the console (as a pulled USB adapter does) and
//   bringBack() puts a new pty behind the same name.
// - Slave::HeldByTest: the test holds the slave too, with the kernel's
//   settings until the console sets its own, so it can read the port's
//   settings and what waits in its receive queue.
#include <QByteArray>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include <termios.h>

namespace kestrova::testing {

class PtyPair {
public:
    enum class Slave { LeftToTheConsole, HeldByTest };

    explicit PtyPair(Slave slave = Slave::LeftToTheConsole);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    // The directory to hand the serial layer, and the link in it.
    std::string directory() const { return dir_.path().toStdString(); }
    std::string devicePath() const { return directory() + "/ttyUSB0"; }

    // The test's own descriptor of the slave (Slave::HeldByTest), else -1.
    int slave() const { return slave_; }
    // The line speed the port has set.
    speed_t speed() const;
    // Bytes waiting in the port's receive queue (Slave::HeldByTest), else -1.
    int queuedAtPort() const;
    // Waits, without the event loop, until the port's receive queue holds
    // count bytes; false when it does not within timeoutMs.
    bool waitUntilQueued(int count, int timeoutMs = 5000) const;

    // Closes the test's ends: the port's tty hangs up under whoever holds it.
    void lose();
    // A new pseudo-terminal behind the same name.
    bool bringBack();

    // Queues bytes for the console and writes what the line takes now; true
    // when all is out. What is left goes out with pump().
    bool send(const QByteArray& bytes);
    bool send(const std::vector<std::uint8_t>& bytes);
    // Writes as much of what is queued as the line takes; true when all is out.
    bool pump();
    qsizetype unsent() const { return pending_.size(); }

    // Everything the console has written so far and not yet taken.
    QByteArray sentSoFar();
    // Waits, without the event loop, until that holds count bytes or
    // timeoutMs have passed; returns it.
    QByteArray waitForSent(qsizetype count, int timeoutMs = 5000);
    // Drops everything the console has written so far.
    void takeSent();

private:
    bool open();
    void close();

    QTemporaryDir dir_;
    Slave holding_;
    QByteArray pending_;
    QByteArray sent_;
    int master_ = -1;
    int slave_ = -1;
    int generation_ = 0;
};

}  // namespace kestrova::testing
