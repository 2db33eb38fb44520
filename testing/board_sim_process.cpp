/*
 * Runs a child process whose standard output goes to a file in a temporary directory, and reads
 * that file back as lines. start opens the file, puts an inotify watch on it and only then
 * launches the program. The waits go through waitForOutput, which alternates between readOutput
 * and a poll on the watch. readOutput queues complete lines in unread_; waitFor and newLines take
 * them out, so a line taken by one is gone for the other, while count rereads the whole file.
 */
#include "testing/board_sim_process.h"

#include <QDeadlineTimer>

#include <algorithm>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kestrova::testing {

QString BoardSimProcess::defaultProgram() { return QStringLiteral(BOARD_SIM_PATH); }

BoardSimProcess::BoardSimProcess(const QString& ptyDirectory, const QStringList& extraArgs)
{
    QStringList args{"--port", "0"};
    if (!ptyDirectory.isEmpty()) args << "--link" << ptyDirectory + "/ttyUSB0";
    start(args + extraArgs);
}

bool BoardSimProcess::startOneLink(const QString& program, bool serial, const QString& deviceDirectory)
{
    return start(serial ? QStringList{"--link", deviceDirectory + "/ttyUSB0"} : QStringList{"--port", "0"},
                 Input::None, program);
}

bool BoardSimProcess::start(const QStringList& arguments, Input input, const QString& program, int timeoutMs)
{
    const QString path = program.isEmpty() ? defaultProgram() : program;
    outputPath_ = dir_.filePath("board-sim.out");
    // The file exists before the start so that its growth can be watched from the first line.
    output_.setFileName(outputPath_);
    if (!dir_.isValid() || !output_.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        error_ = "cannot make " + outputPath_;
        return false;
    }
    // Non-blocking, so that the draining loop in waitForOutput ends when the queue is empty
    // instead of hanging; close-on-exec keeps the descriptor out of the child.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || ::inotify_add_watch(watch_, QFile::encodeName(outputPath_).constData(),
                                          IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        error_ = "cannot watch " + outputPath_;
        return false;
    }
    if (input == Input::None) process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(outputPath_, QIODevice::Append);
    process_.setStandardErrorFile(dir_.filePath("board-sim.err"));
    process_.start(path, arguments);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QString("cannot start %1: %2").arg(path, process_.errorString());
        return false;
    }
    bool sawReady = false;
    // Only a line that is exactly "ready" counts; it stays in unread_, so a newLines right after
    // start returns it.
    waitForOutput([&] { return sawReady = sawReady || unread_.contains("ready"); }, timeoutMs);
    ready_ = sawReady;
    if (!ready_) error_ = "board-sim did not report ready\n" + outputAndErrors();
    return ready_;
}

BoardSimProcess::~BoardSimProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();  // SIGTERM to its own PID
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }
    if (watch_ >= 0) ::close(watch_);
}

void BoardSimProcess::readOutput()
{
    // Continues where the last read stopped. A line without its newline yet waits in partial_:
    // "link /tm" and then "p/x\n" become one line, and decoding whole lines never splits a UTF-8
    // character.
    partial_ += output_.readAll();
    qsizetype end;
    while ((end = partial_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(partial_.left(end));
        partial_.remove(0, end + 1);
        if (line.startsWith("listening 127.0.0.1:")) port_ = line.section(':', -1).toUShort();
        if (line.startsWith("link ")) link_ = line.mid(5).trimmed();
        unread_ << line;
    }
}

// waitForFinished(0) lets QProcess notice an exit although no event loop turns; state() alone
// would go on saying Running.
bool BoardSimProcess::ended() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(0); }

template <typename Found>
bool BoardSimProcess::waitForOutput(Found found, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readOutput();
        if (found()) return true;
        if (ended()) {
            readOutput();  // the last lines it printed
            return found();
        }
        if (deadline.hasExpired()) return false;
        // Wakes when the file grows or is closed (the process ended); at the
        // latest after 200 ms, to look at the process once more.
        pollfd p{watch_, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 200))) > 0) {
            char events[4096];
            // Only the wake-up matters, not the events. Left queued, they would make every later
            // poll return at once and the wait spin.
            while (::read(watch_, events, sizeof events) > 0) {
            }
        }
    }
}

QString BoardSimProcess::waitFor(const QRegularExpression& pattern, int timeoutMs)
{
    QString match;
    const bool found = waitForOutput(
        [&] {
            for (qsizetype i = 0; i < unread_.size(); ++i) {
                if (pattern.match(unread_[i]).hasMatch()) {
                    match = unread_[i];
                    // The lines before the match go with it: of a, b, c a match on b leaves c.
                    // Without a match nothing is removed.
                    unread_.remove(0, i + 1);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (!found)
        qWarning("no line matching %s; %s", qPrintable(pattern.pattern()), qPrintable(outputAndErrors()));
    return match;
}

bool BoardSimProcess::waitForLine(const QString& what, int timeoutMs)
{
    return !waitFor(QRegularExpression(QRegularExpression::escape(what)), timeoutMs).isEmpty();
}

QStringList BoardSimProcess::newLines()
{
    readOutput();
    QStringList lines;
    for (const QString& line : std::as_const(unread_)) lines << withoutTime(line);
    unread_.clear();
    return lines;
}

int BoardSimProcess::count(const QString& pattern) const
{
    const QRegularExpression re(pattern);
    // A handle of its own leaves the read position of output_ alone; lines already taken count
    // too.
    QFile all(outputPath_);
    if (!all.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    while (!all.atEnd()) {
        QByteArray line = all.readLine();
        if (line.endsWith('\n')) line.chop(1);
        n += re.match(QString::fromUtf8(line)).hasMatch() ? 1 : 0;
    }
    return n;
}

void BoardSimProcess::type(const QByteArray& text)
{
    process_.write(text);
    process_.waitForBytesWritten(10000);
}

bool BoardSimProcess::command(const QByteArray& line)
{
    type(line + "\n");
    // The first ok or error line not yet taken is the answer, stamped or not; other lines ahead of
    // it are dropped by waitFor.
    const QString answer = waitFor(QRegularExpression("^(\\d\\d:\\d\\d:\\d\\d\\.\\d{3} )?(ok|error) "));
    return withoutTime(answer).startsWith("ok ");
}

bool BoardSimProcess::stop()
{
    process_.terminate();
    // False as well for a process that had already ended, since waitForFinished then returns
    // false; death by the signal itself is a CrashExit.
    return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
}

QString BoardSimProcess::withoutTime(const QString& line)
{
    // The stamp and its space are 13 characters: "08:15:30.250 ok on" gives "ok on". Only the
    // separators are checked, not the digits.
    if (line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.') return line.mid(13);
    return line;
}

QString BoardSimProcess::outputAndErrors() const
{
    QFile out(outputPath_);
    QFile err(dir_.filePath("board-sim.err"));
    const QByteArray printed = out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
    const QByteArray errors = err.open(QIODevice::ReadOnly) ? err.readAll() : QByteArray();
    return QString("output:\n%1\nstderr:\n%2").arg(QString::fromUtf8(printed.right(4000)),
                                                  QString::fromUtf8(errors.right(4000)));
}

}  // namespace kestrova::testing
