// The command line: what each good one asks for, and that each bad one is a
// usage error with a message naming what is wrong (never a crash).
#include "board_frames.h"
#include "options.h"
#include "protocol/frame_codec.h"

#include <QtTest>

using namespace kestrova::cli;

namespace {

std::vector<std::string> argv(const QString& line)
{
    std::vector<std::string> args;
    for (const QString& a : line.split(' ', Qt::SkipEmptyParts)) args.push_back(a.toStdString());
    return args;
}

// What the options ask for, in a few words, the request frame included.
QString describe(const Options& o)
{
    QString text;
    if (const auto* tcp = std::get_if<TcpTarget>(&o.link))
        text = QString("tcp %1:%2").arg(QString::fromStdString(tcp->host)).arg(tcp->port);
    else {
        const auto& s = std::get<SerialTarget>(o.link);
        text = QString("serial %1@%2").arg(QString::fromStdString(s.port)).arg(s.baud);
    }
    text += QString(" id=%1 timeout=%2%3 %4").arg(o.id).arg(o.effectiveTimeoutMs()).arg(o.json ? " json" : "")
                .arg(commandName(o.command));
    switch (o.command) {
    case Command::Scan: text += QString(" %1-%2").arg(o.scanFirst).arg(o.scanLast); break;
    case Command::Watch: text += QString(" every=%1 count=%2").arg(o.everyMs).arg(o.count ? int(*o.count) : -1); break;
    default: {
        const Request r = requestFor(o);
        text += " [" + QString::fromStdString(kestrova::protocol::hexText(r.frame)) + "]";
        QStringList ids;
        for (auto id : r.answeringIds) ids << QString::number(id);
        text += " from " + ids.join(',');
    }
    }
    return text;
}

}  // namespace

class CliOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void goodCommandLines_data();
    void goodCommandLines();
    void badCommandLinesAreUsageErrors_data();
    void badCommandLinesAreUsageErrors();
    void helpAndVersionWinOverTheRest_data();
    void helpAndVersionWinOverTheRest();
};

void CliOptionsTest::goodCommandLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("meaning");

    QTest::newRow("read-state, defaults") << "--tcp 127.0.0.1 read-state"
                                          << "tcp 127.0.0.1:20108 id=1 timeout=1000 read-state [68 01 A7 01 00 A7 16] from 1";
    QTest::newRow("options after the command, --opt=value")
        << "read-version --tcp=localhost:4000 --id=3 --json --timeout 50"
        << "tcp localhost:4000 id=3 timeout=50 json read-version [68 03 A6 01 00 A4 16] from 3";
    QTest::newRow("relays-on 0 2") << "--serial /dev/ttyUSB0 relays-on 0 2"
                                   << "serial /dev/ttyUSB0@9600 id=1 timeout=1000 relays-on [68 01 A2 01 05 A7 16] from 1";
    QTest::newRow("relays-off, repeated output") << "--serial COM16 --baud 115200 relays-off 3 3 1"
                                                 << "serial COM16@115200 id=1 timeout=1000 relays-off [68 01 A3 01 0A A9 16] from 1";
    QTest::newRow("set-id: old or new ID") << "--tcp 10.0.0.2 --id 254 set-id 0"
                                           << "tcp 10.0.0.2:20108 id=254 timeout=1000 set-id [68 FE A0 01 00 5F 16] from 254,0";
    QTest::newRow("set-baud: the rate's index") << "--tcp board-7.lab set-baud 57600"
                                                << "tcp board-7.lab:20108 id=1 timeout=1000 set-baud [68 01 A1 01 04 A5 16] from 1";
    QTest::newRow("scan, default range and wait") << "--tcp 127.0.0.1 scan" << "tcp 127.0.0.1:20108 id=1 timeout=200 scan 1-254";
    QTest::newRow("scan, one ID") << "--tcp 127.0.0.1 --timeout 30 scan 0" << "tcp 127.0.0.1:20108 id=1 timeout=30 scan 0-0";
    QTest::newRow("watch") << "--tcp 127.0.0.1 watch --every 0 --count 3"
                           << "tcp 127.0.0.1:20108 id=1 timeout=1000 watch every=0 count=3";
    QTest::newRow("watch, defaults") << "--tcp 127.0.0.1 watch" << "tcp 127.0.0.1:20108 id=1 timeout=1000 watch every=250 count=-1";
    QTest::newRow("send a body") << "--tcp 127.0.0.1 send 02 a7 00"
                                 << "tcp 127.0.0.1:20108 id=1 timeout=1000 send [68 02 A7 01 00 A4 16] from 2";
    QTest::newRow("send a body in one word") << "--tcp 127.0.0.1 send 01A6"
                                             << "tcp 127.0.0.1:20108 id=1 timeout=1000 send [68 01 A6 00 A7 16] from 1";
    QTest::newRow("send a whole frame as it is, bad checksum kept")
        << "--tcp 127.0.0.1 send 68 01 A7 01 00 A6 16"
        << "tcp 127.0.0.1:20108 id=1 timeout=1000 send [68 01 A7 01 00 A6 16] from 1";
}

void CliOptionsTest::goodCommandLines()
{
    QFETCH(QString, line);
    QFETCH(QString, meaning);
    const ParseResult r = parseCommandLine(argv(line));
    QVERIFY2(r.kind == ParseResult::Kind::Run, r.text.c_str());
    QCOMPARE(describe(r.options), meaning);
}

void CliOptionsTest::badCommandLinesAreUsageErrors_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");  // a part of it

    QTest::newRow("nothing") << "" << "no command given";
    QTest::newRow("unknown command") << "--tcp 127.0.0.1 read-stat" << "unknown command 'read-stat'";
    QTest::newRow("unknown option") << "--tcp 127.0.0.1 --verbose read-state" << "unknown option --verbose";
    QTest::newRow("no link") << "read-state" << "no link";
    QTest::newRow("two links") << "--tcp 127.0.0.1 --serial COM1 read-state" << "not both";
    QTest::newRow("value missing") << "read-state --tcp" << "--tcp needs a value";
    QTest::newRow("ID 255") << "--tcp 127.0.0.1 --id 255 read-state" << "--id must be 0 to 254";
    QTest::newRow("ID negative") << "--tcp 127.0.0.1 --id -1 read-state" << "--id must be 0 to 254";
    QTest::newRow("ID not a number") << "--tcp 127.0.0.1 --id 0x10 read-state" << "--id must be 0 to 254";
    QTest::newRow("timeout 0") << "--tcp 127.0.0.1 --timeout 0 read-state" << "--timeout must be";
    QTest::newRow("output 4") << "--tcp 127.0.0.1 relays-on 1 4" << "OUT must be 0 to 3, not '4'";
    QTest::newRow("no output") << "--tcp 127.0.0.1 relays-off" << "at least one OUT";
    QTest::newRow("new ID 255") << "--tcp 127.0.0.1 set-id 255" << "new ID must be 0 to 254";
    QTest::newRow("set-id without ID") << "--tcp 127.0.0.1 set-id" << "set-id needs";
    QTest::newRow("rate not one of six") << "--tcp 127.0.0.1 set-baud 14400" << "RATE must be one of";
    QTest::newRow("port rate not one of six") << "--serial COM1 --baud 300 read-state" << "--baud must be one of";
    QTest::newRow("--baud without --serial") << "--tcp 127.0.0.1 --baud 9600 read-state" << "--baud belongs to --serial";
    QTest::newRow("COM17") << "--serial COM17 read-state" << "names no port";
    QTest::newRow("bare device name") << "--serial ttyUSB0 read-state" << "names no port";
    QTest::newRow("host with a bad character") << "--tcp board_1 read-state" << "IPv4 address or a name";
    QTest::newRow("dotted numbers, not IPv4") << "--tcp 300.1.1.1 read-state" << "IPv4 address or a name";
    QTest::newRow("three numbers") << "--tcp 10.1.1 read-state" << "IPv4 address or a name";
    QTest::newRow("IPv6") << "--tcp ::1 read-state" << "IPv4 address or a name";
    QTest::newRow("port 0") << "--tcp 127.0.0.1:0 read-state" << "port must be 1 to 65535";
    QTest::newRow("port 65536") << "--tcp 127.0.0.1:65536 read-state" << "port must be 1 to 65535";
    QTest::newRow("extra argument") << "--tcp 127.0.0.1 read-state 1" << "takes no arguments";
    QTest::newRow("scan range backwards") << "--tcp 127.0.0.1 scan 9-3" << "FIRST-LAST";
    QTest::newRow("scan range past 254") << "--tcp 127.0.0.1 scan 1-255" << "FIRST-LAST";
    QTest::newRow("--every before watch") << "--tcp 127.0.0.1 --every 5 watch" << "--every belongs to watch";
    QTest::newRow("--count 0") << "--tcp 127.0.0.1 watch --count 0" << "--count must be 1 or more";
    QTest::newRow("odd hex") << "--tcp 127.0.0.1 send 01 A" << "not hex byte pairs";
    QTest::newRow("not hex") << "--tcp 127.0.0.1 send 01 XY" << "not hex byte pairs";
    QTest::newRow("one byte") << "--tcp 127.0.0.1 send 01" << "an ID and a code";
    QTest::newRow("--id with send") << "--tcp 127.0.0.1 --id 2 send 01 A7 00" << "leave out --id";
    QTest::newRow("flag with a value") << "--tcp 127.0.0.1 --json=1 read-state" << "--json takes no value";
}

void CliOptionsTest::badCommandLinesAreUsageErrors()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    const ParseResult r = parseCommandLine(argv(line));
    QCOMPARE(int(r.kind), int(ParseResult::Kind::UsageError));
    QVERIFY2(QString::fromStdString(r.text).contains(message), r.text.c_str());
    QVERIFY(QString::fromStdString(r.text).indexOf('\n') < 0);
    QVERIFY(QString::fromStdString(r.hint).endsWith("--help"));
}

void CliOptionsTest::helpAndVersionWinOverTheRest_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("firstLine");

    using K = ParseResult::Kind;
    QTest::newRow("--help") << "--help" << int(K::Help) << "Usage: kestrova-cli LINK";
    QTest::newRow("-h, with a bad option") << "--bogus -h" << int(K::Help) << "Usage: kestrova-cli LINK";
    QTest::newRow("command help") << "--tcp 127.0.0.1 relays-on --help" << int(K::Help)
                                  << "Usage: kestrova-cli LINK [--id N] relays-on OUT...";
    QTest::newRow("command help, no link") << "watch --help" << int(K::Help)
                                           << "Usage: kestrova-cli LINK [--id N] watch [--every MS] [--count N]";
    QTest::newRow("--version") << "--version" << int(K::Version) << "";
}

void CliOptionsTest::helpAndVersionWinOverTheRest()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, firstLine);
    const ParseResult r = parseCommandLine(argv(line));
    QCOMPARE(int(r.kind), kind);
    QVERIFY2(QString::fromStdString(r.text).startsWith(firstLine), r.text.c_str());
}

QTEST_APPLESS_MAIN(CliOptionsTest)
#include "tst_cli_options.moc"
