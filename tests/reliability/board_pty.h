#pragma once
// The board's end of a serial line: a pseudo-terminal whose slave stands as
// <dir>/ttyUSB0, where "COM5" looks. The device can be lost (the master end
// closed, as a pulled USB adapter hangs the tty up) and brought back as a new
// pseudo-terminal behind the same name.
#include <QByteArray>
#include <QTemporaryDir>

#include <string>

namespace kestrova::test {

inline constexpr int kCom5 = 4;  // entry of the port list

class BoardPty {
public:
    BoardPty();
    ~BoardPty();
    BoardPty(const BoardPty&) = delete;
    BoardPty& operator=(const BoardPty&) = delete;

    bool ok() const { return master_ >= 0; }
    std::string directory() const { return dir_.path().toStdString(); }

    // Closes the master end: the port's tty hangs up under whoever holds it.
    void lose();
    // A new pseudo-terminal behind the same name.
    bool bringBack();

    // Queues bytes for the console; send() writes what the line takes now and
    // keeps the rest for pump().
    void send(const QByteArray& bytes);
    // Writes as much of what is queued as the line takes; true when all is out.
    bool pump();
    qsizetype unsent() const { return pending_.size(); }

    // Everything the console has written so far and not yet taken.
    QByteArray sentSoFar();
    // Drops everything the console has written so far.
    void takeSent()
    {
        sentSoFar();
        sent_.clear();
    }

private:
    bool open();
    void close();

    QTemporaryDir dir_;
    QByteArray pending_;
    QByteArray sent_;
    int master_ = -1;
    int generation_ = 0;
};

}  // namespace kestrova::test
