#pragma once
// board-sim as a separate process, started with any of its switches: serving
// TCP on an ephemeral loopback port ("--port 0") and/or a pseudo-terminal
// linked where a test's "COM5" looks ("--link <dir>/ttyUSB0").
//
// Its output goes to a file: no pipe of ours can fill up and hold it, its
// lines are not kept in our memory once read, and reading never takes a turn
// of the caller's event loop. Readiness and every later line are awaited by
// watching that file grow (inotify), never by sleeping. It is stopped with
// SIGTERM to its own PID.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrova::testing {

class BoardSimProcess {
public:
    enum class Input { Typed, None };  // None: standard input is the null device

    // The board-sim built beside the tests.
    static QString defaultProgram();

    BoardSimProcess() = default;
    // Serving TCP on an ephemeral loopback port and, when ptyDirectory is not
    // empty, a pseudo-terminal linked as <ptyDirectory>/ttyUSB0; see ready().
    explicit BoardSimProcess(const QString& ptyDirectory, const QStringList& extraArgs = {});
    ~BoardSimProcess();
    BoardSimProcess(const BoardSimProcess&) = delete;
    BoardSimProcess& operator=(const BoardSimProcess&) = delete;

    // Starts it and waits until it prints "ready"; false (and error() says
    // why) when it does not start, ends or stays silent for timeoutMs.
    // program empty: defaultProgram().
    bool start(const QStringList& arguments, Input input = Input::Typed, const QString& program = {},
               int timeoutMs = 10000);
    // Serving one link: the pseudo-terminal (serial) or TCP.
    bool startOneLink(const QString& program, bool serial, const QString& deviceDirectory);

    bool ready() const { return ready_; }
    quint16 port() const { return port_; }  // of "listening 127.0.0.1:<port>"; 0 without TCP
    QString link() const { return link_; }  // of "link <path>"
    QString error() const { return error_; }

    // The next line printed, after the last one found, that matches pattern
    // (time stamp and all); empty, with a warning, when none comes in time.
    QString waitFor(const QRegularExpression& pattern, int timeoutMs = 10000);
    QString waitFor(const QString& pattern, int timeoutMs = 10000) { return waitFor(QRegularExpression(pattern), timeoutMs); }
    // Waits for a line holding what; true when one came.
    bool waitForLine(const QString& what, int timeoutMs = 10000);
    // Every line printed so far not yet found or taken, without time stamps.
    QStringList newLines();
    // How many of all the lines printed so far match pattern.
    int count(const QString& pattern) const;

    // Writes text to its standard input.
    void type(const QByteArray& text);
    // Types one stdin command and waits for its "ok" line; false on an error
    // line or no answer in time.
    bool command(const QByteArray& line);
    void closeInput() { process_.closeWriteChannel(); }

    // SIGTERM to its PID; true when it ended cleanly with status 0.
    bool stop();
    QProcess& process() { return process_; }

    // "HH:MM:SS.mmm " before an event line, taken off.
    static QString withoutTime(const QString& line);

private:
    // Reads what was printed since the last look into unread_.
    void readOutput();
    // Waits until found() holds after a look at the output, the process ends
    // or timeoutMs pass.
    template <typename Found>
    bool waitForOutput(Found found, int timeoutMs);
    bool ended();
    QString outputAndErrors() const;

    QTemporaryDir dir_;
    QString outputPath_;
    QFile output_;
    QProcess process_;
    int watch_ = -1;  // inotify descriptor on the output file
    QByteArray partial_;
    QStringList unread_;
    quint16 port_ = 0;
    QString link_;
    QString error_;
    bool ready_ = false;
};

}  // namespace kestrova::testing
