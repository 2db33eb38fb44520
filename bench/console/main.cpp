// kestrova-bench-console: the console's window in this process, measured.
//   latency --link tcp|serial [--count N] [--warmup N] [--max-gap-ms N] [--worst N] --board-sim PATH
//   idle --state none|serial|tcp [--seconds S] [--settle-ms N] [--board-sim PATH]
//   log [--lines N] [--sample N] [--texts session|distinct] [--accessibility on|off]
//   bare --link tcp|serial [--count N] [--warmup N] [--max-gap-ms N] --board-sim PATH
//   cli --link tcp|serial [--count N] [--warmup N] [--max-gap-ms N] --board-sim PATH
// Figures go to standard output as key=value lines.
#include "bare_exchange.h"
#include "cli_round_trip.h"
#include "idle.h"
#include "latency.h"
#include "log_growth.h"

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>

#include <cstdio>
#include <map>
#include <optional>

using namespace kestrova::bench;

namespace {

// Goes to standard error, so standard output keeps only the figures. Returns 64 so that a caller
// can write return usage() and have it become the exit status.
int usage()
{
    std::fprintf(stderr,
                 "usage: kestrova-bench-console latency --link tcp|serial [--count N] [--warmup N] "
                 "[--max-gap-ms N] [--worst N] --board-sim PATH\n"
                 "       kestrova-bench-console idle --state none|serial|tcp [--seconds S] [--settle-ms N] "
                 "[--board-sim PATH]\n"
                 "       kestrova-bench-console log [--lines N] [--sample N] [--texts session|distinct] "
                 "[--accessibility on|off]\n"
                 "       kestrova-bench-console bare|cli --link tcp|serial [--count N] [--warmup N] "
                 "[--max-gap-ms N] --board-sim PATH\n");
    return 64;
}

}  // namespace

// The first argument picks the measurement and the rest become a map from name to value. The
// matching branch fills that measurement's options struct and hands it over, and the result is the
// exit status.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));  // as the console does

    // QApplication has already taken out the options it handles itself, such as -platform, so what
    // remains is the bench's own.
    const QStringList args = QApplication::arguments().mid(1);
    // A mode followed by name and value pairs makes an odd count: latency --link tcp --board-sim
    // PATH is five. An even count means a name without its value.
    if (args.isEmpty() || args.size() % 2 != 1) return usage();
    std::map<QString, QString> opt;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (!args[i].startsWith(QStringLiteral("--"))) return usage();
        // Kept without the dashes, so --link is looked up as link; a name given twice keeps its
        // last value.
        opt[args[i].mid(2)] = args[i + 1];
    }
    auto number = [&](const char* key, double fallback) {
        const auto it = opt.find(QString::fromLatin1(key));
        return it == opt.end() ? fallback : it->second.toDouble();
    };
    const QString boardSim = opt.count(QStringLiteral("board-sim")) ? opt[QStringLiteral("board-sim")] : QString();

    // The console's exchange and the bare client's take the same options.
    auto exchangeOptions = [&](auto o) -> std::optional<decltype(o)> {
        // o is a copy of either options struct, and its own defaults stand for the numbers not
        // given. A missing --link reads as an empty string, matches neither name and ends in the
        // usage text, as a missing --board-sim does.
        const QString link = opt[QStringLiteral("link")];
        if (link != QStringLiteral("tcp") && link != QStringLiteral("serial")) return std::nullopt;
        o.serial = link == QStringLiteral("serial");
        o.count = static_cast<int>(number("count", o.count));
        o.warmup = static_cast<int>(number("warmup", o.warmup));
        o.maxGapMs = static_cast<int>(number("max-gap-ms", o.maxGapMs));
        o.boardSim = boardSim;
        if (o.boardSim.isEmpty()) return std::nullopt;
        return o;
    };
    if (args[0] == QStringLiteral("latency")) {
        auto o = exchangeOptions(LatencyOptions{});
        if (!o) return usage();
        // Filled in after the shared options, since only latency takes it; when not given it is 0,
        // whatever the struct holds.
        o->worst = static_cast<int>(number("worst", 0));
        return runLatency(*o);
    }
    if (args[0] == QStringLiteral("bare")) {
        const auto o = exchangeOptions(ExchangeOptions{});
        return o ? runBareExchange(*o) : usage();
    }
    if (args[0] == QStringLiteral("cli")) {
        const auto o = exchangeOptions(ExchangeOptions{});
        return o ? runCliRoundTrip(*o) : usage();
    }
    if (args[0] == QStringLiteral("idle")) {
        IdleOptions o;
        // There is no default state: leaving --state out gives an empty string, which falls
        // through to usage().
        const QString state = opt[QStringLiteral("state")];
        if (state == QStringLiteral("none")) o.state = IdleState::NoLink;
        else if (state == QStringLiteral("serial")) o.state = IdleState::SerialOpen;
        else if (state == QStringLiteral("tcp")) o.state = IdleState::TcpConnected;
        else return usage();
        o.seconds = number("seconds", o.seconds);
        o.settleMs = static_cast<int>(number("settle-ms", o.settleMs));
        o.boardSim = boardSim;
        // Only the none state can do without the simulator's path.
        if (o.state != IdleState::NoLink && o.boardSim.isEmpty()) return usage();
        return runIdle(o);
    }
    if (args[0] == QStringLiteral("log")) {
        LogGrowthOptions o;
        o.lines = static_cast<int>(number("lines", o.lines));
        o.sample = static_cast<int>(number("sample", o.sample));
        const QString texts = opt.count(QStringLiteral("texts")) ? opt[QStringLiteral("texts")] : QStringLiteral("session");
        if (texts != QStringLiteral("session") && texts != QStringLiteral("distinct")) return usage();
        o.distinct = texts == QStringLiteral("distinct");
        const QString access =
            opt.count(QStringLiteral("accessibility")) ? opt[QStringLiteral("accessibility")] : QStringLiteral("off");
        // Other words are refused rather than read as off, so --accessibility yes prints the usage
        // text instead of measuring the wrong case.
        if (access != QStringLiteral("on") && access != QStringLiteral("off")) return usage();
        o.accessibility = access == QStringLiteral("on");
        return runLogGrowth(o);
    }
    return usage();
}
