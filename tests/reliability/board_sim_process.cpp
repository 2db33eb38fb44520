/*
 * Runs the board simulator as a child process, commanding it through stdin and reading its output
 * from a file. The constructor starts it and waits for the "ready" line; newLines() alone reads
 * the file, strips time stamps and picks up the port, and both waiting methods poll it. Lines are
 * handed out once, so one read while waiting for another is gone for later callers.
 */
#include "board_sim_process.h"

#include "console_rig.h"

namespace kestrova::test {

BoardSimProcess::BoardSimProcess(const QString& ptyDirectory, const QStringList& extraArgs)
{
    QStringList args{"--port", "0"};
    if (!ptyDirectory.isEmpty()) args << "--link" << ptyDirectory + "/ttyUSB0";
    args << extraArgs;
    output_.setFileName(dir_.filePath("board-sim.out"));
    process_.setStandardOutputFile(output_.fileName());
    process_.setStandardErrorFile(dir_.filePath("board-sim.err"));
    process_.start(QStringLiteral(BOARD_SIM_PATH), args);
    if (!process_.waitForStarted(10000)) return;
    waitUntil([this] { return output_.exists(); });
    if (!output_.open(QIODevice::ReadOnly)) return;
    if (!waitForLine("ready")) return;
    ready_ = port_ != 0;
}

BoardSimProcess::~BoardSimProcess()
{
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();  // SIGTERM to its own PID
    if (!process_.waitForFinished(10000)) process_.kill();
}

QStringList BoardSimProcess::newLines()
{
    // The file may end in mid-line; the tail stays in partial_ as raw bytes until its newline
    // comes, so a split UTF-8 character is not decoded in halves.
    partial_ += output_.readAll();
    qsizetype end;
    while ((end = partial_.indexOf('\n')) >= 0) {
        QString line = QString::fromUtf8(partial_.left(end));
        partial_.remove(0, end + 1);
        // "HH:MM:SS.mmm " before every event line.
        if (line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.') line.remove(0, 13);
        if (line.startsWith("listening 127.0.0.1:")) port_ = line.section(':', -1).toUShort();
        unread_ << line;
    }
    QStringList lines;
    lines.swap(unread_);
    return lines;
}

bool BoardSimProcess::waitForLine(const QString& what, int timeoutMs)
{
    // Kept outside the lambda because each poll uses up its lines. The final check of it turns an
    // early exit or a timeout into false.
    bool seen = false;
    return waitUntil(
        [&] {
            for (const QString& line : newLines()) seen = seen || line.contains(what);
            return seen || process_.state() == QProcess::NotRunning;
        },
        timeoutMs) && seen;
}

bool BoardSimProcess::command(const QByteArray& line)
{
    process_.write(line + "\n");
    bool answered = false;
    bool ok = false;
    // write() only queues the line; the event loop turned in here sends it.
    waitUntil([&] {
        for (const QString& l : newLines()) {
            if (l.startsWith("ok ")) answered = ok = true;
            if (l.startsWith("error ")) answered = true;
        }
        return answered || process_.state() == QProcess::NotRunning;
    });
    return ok;
}

}  // namespace kestrova::test
