/*
 * Runs board-sim as a child process and learns from its log file where it can be reached. start()
 * launches it, rereads the log until the ready line appears, then fills the port and link from
 * that same text; startOneLink() only chooses the arguments. The port and link mean something only
 * after start() has returned true.
 */
#include "board_sim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace kestrova::bench {

bool BoardSimProcess::start(const QString& program, const QStringList& arguments)
{
    const QString log = dir_.filePath(QStringLiteral("board-sim.log"));
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(log);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program, process_.errorString());
        return false;
    }
    // A second five seconds, separate from the wait for the launch, so start() can take up to
    // about ten.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            // Matches a whole line, not a part of one. The port and link are parsed from this one
            // reading, so board-sim has to print them before "ready".
            if (lines.contains(QStringLiteral("ready"))) {
                for (const QString& line : lines) {
                    if (line.startsWith(QStringLiteral("listening ")))
                        tcpPort_ = line.section(QLatin1Char(':'), -1).toInt();
                    else if (line.startsWith(QStringLiteral("link ")))
                        link_ = line.mid(5).trimmed();
                }
                return true;
            }
        }
        QThread::msleep(10);
    }
    error_ = QStringLiteral("board-sim did not report ready");
    return false;
}

bool BoardSimProcess::startOneLink(const QString& program, bool serial, const QString& deviceDirectory)
{
    return start(program, serial ? QStringList{QStringLiteral("--link"), deviceDirectory + QStringLiteral("/ttyUSB0")}
                                 : QStringList{QStringLiteral("--port"), QStringLiteral("0")});
}

BoardSimProcess::~BoardSimProcess()
{
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    // Asks first and forces only after three seconds, so the child gets a chance to end by itself.
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

}  // namespace kestrova::bench
