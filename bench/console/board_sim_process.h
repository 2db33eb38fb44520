#pragma once
// board-sim as a child process: started with the given links, it reports the
// TCP port it bound and the pseudo-terminal link it made, then answers until
// it is stopped. Its output goes to a file, so no pipe of ours can fill up
// and hold it, and reading it never takes a turn of the console's event loop.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrova::bench {

class BoardSimProcess {
public:
    // False when it did not start or report "ready" within five seconds.
    bool start(const QString& program, const QStringList& arguments);
    // Serving one link: a pseudo-terminal linked as <deviceDirectory>/ttyUSB0
    // (where the console's "COM5" looks), or TCP on an ephemeral loopback port.
    bool startOneLink(const QString& program, bool serial, const QString& deviceDirectory);
    ~BoardSimProcess();

    int tcpPort() const { return tcpPort_; }
    QString link() const { return link_; }
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int tcpPort_ = 0;
    QString link_;
    QString error_;
};

}  // namespace kestrova::bench
