#pragma once
// board-sim as a child process for the kestrova-cli tests: on an ephemeral
// loopback TCP port, or on a pseudo-terminal linked as <dir>/ttyUSB0. Ready
// once it prints "ready"; stdin commands switch its faults; stopped by its own
// PID with SIGTERM.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace kestrova::cli::test {

class BoardSimLauncher {
public:
    enum class On { Tcp, Pty };

    BoardSimLauncher(On on, const QStringList& args)
    {
        QStringList all = args;
        if (on == On::Tcp)
            all << "--port" << "0";
        else
            all << "--link" << devicePath();
        process_.start(QStringLiteral(BOARD_SIM_PATH), all);
        process_.waitForStarted(10000);
        ready_ = waitForLine("^ready$");
        for (const QString& line : lines_)
            if (line.startsWith("listening 127.0.0.1:")) port_ = line.section(':', -1).toUShort();
    }
    ~BoardSimLauncher() { stop(); }
    BoardSimLauncher(const BoardSimLauncher&) = delete;
    BoardSimLauncher& operator=(const BoardSimLauncher&) = delete;

    bool ready() const { return ready_; }
    quint16 port() const { return port_; }
    // Where the pseudo-terminal is linked.
    QString devicePath() const { return dir_.filePath("ttyUSB0"); }

    // kestrova-cli's link options for this board.
    QStringList linkArgs(On on) const
    {
        return on == On::Tcp ? QStringList{"--tcp", QString("127.0.0.1:%1").arg(port_)}
                             : QStringList{"--serial", devicePath()};
    }

    // Types a stdin command and waits for its "ok".
    bool command(const QByteArray& line)
    {
        process_.write(line + "\n");
        return waitForLine(" ok ");
    }

    // SIGTERM to its PID, as Ctrl+C would end it.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(10000);
    }

    // Waits for an output line matching pattern, after those already seen.
    bool waitForLine(const QString& pattern)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).chopped(1);
                lines_ << line;
                if (re.match(line).hasMatch()) return true;
            }
            if (process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(100);
        }
        return false;
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QStringList lines_;
    quint16 port_ = 0;
    bool ready_ = false;
};

}  // namespace kestrova::cli::test
