#pragma once
// board-sim as a separate process: serving TCP on an ephemeral loopback port
// and/or a pseudo-terminal linked where "COM5" looks. Its output goes to a file
// (held in memory it would count as ours); stdin switches its faults.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrova::test {

class BoardSimProcess {
public:
    // ptyDirectory empty: TCP only; else the pty is linked as <dir>/ttyUSB0.
    explicit BoardSimProcess(const QString& ptyDirectory = QString(), const QStringList& extraArgs = {});
    ~BoardSimProcess();
    BoardSimProcess(const BoardSimProcess&) = delete;
    BoardSimProcess& operator=(const BoardSimProcess&) = delete;

    // True once "ready" has been printed.
    bool ready() const { return ready_; }
    quint16 port() const { return port_; }

    // Types one stdin command and waits for its "ok" line; false on an error
    // line or no answer in time.
    bool command(const QByteArray& line);

    // Lines printed since the last call, without time stamps; waits up to
    // timeoutMs for one holding `what` when what is not empty.
    QStringList newLines();
    bool waitForLine(const QString& what, int timeoutMs = 10000);

private:
    QTemporaryDir dir_;
    QFile output_;
    QProcess process_;
    QByteArray partial_;
    QStringList unread_;
    quint16 port_ = 0;
    bool ready_ = false;
};

}  // namespace kestrova::test
