/*
 * Times Read State round trips through the command-line client's own parsing, link and exchange
 * code, run inside this process. The simulator must be started first, because its port or link
 * path goes into the arguments that are parsed and opened. One link then serves the whole run, so
 * opening it is not part of a sample.
 */
#include "cli_round_trip.h"

#include "clock.h"
#include "stats.h"
#include "testing/board_sim_process.h"
#include "tools/board-client/exchange.h"
#include "tools/kestrova-cli/open_link.h"
#include "tools/kestrova-cli/options.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::bench {

int runCliRoundTrip(const ExchangeOptions& o)
{
    QTemporaryDir devices;
    testing::BoardSimProcess sim;
    if (!sim.startOneLink(o.boardSim, o.serial, devices.path())) {
        std::fprintf(stderr, "cli: %s\n", qPrintable(sim.error()));
        return 1;
    }
    const std::vector<std::string> args =
        o.serial ? std::vector<std::string>{"--serial", sim.link().toStdString(), "read-state"}
                 : std::vector<std::string>{"--tcp", "127.0.0.1:" + std::to_string(sim.port()), "read-state"};
    const cli::ParseResult parsed = cli::parseCommandLine(args);
    std::string error;
    const auto link = cli::openLink(parsed.options, error);
    if (!link) {
        std::fprintf(stderr, "cli: %s\n", error.c_str());
        return 1;
    }

    const client::Request request = client::readStateRequest(1);
    // Same seed and range as the bare client's run, so for equal options with a non-zero gap both
    // draw the same pauses.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(0, o.maxGapMs);
    std::vector<double> roundTrip;
    roundTrip.reserve(static_cast<std::size_t>(o.count));
    int failures = 0;
    for (int i = 0; i < o.warmup + o.count; ++i) {
        // With a maximum of 0 no pause is drawn and the commands run back to back.
        if (o.maxGapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        const double sentAt = nowMs();
        const client::Exchange ex = client::exchange(*link, request, std::chrono::milliseconds(2000));
        const double doneAt = nowMs();
        // An outcome other than Reply is a failure, even during warm-up, and its time is dropped.
        if (ex.outcome != client::Exchange::Outcome::Reply) {
            ++failures;
            continue;
        }
        // With a warm-up of 5 and a count of 200 the loop runs 205 times, and only rounds 5 to 204
        // can be recorded.
        if (i >= o.warmup) roundTrip.push_back(doneAt - sentAt);
    }

    report("link", o.serial ? "serial" : "tcp");
    report("commands", static_cast<double>(roundTrip.size()), 0);
    report("failures", failures, 0);
    reportQuantiles("cli_round_trip", roundTrip);
    return failures == 0 ? 0 : 2;
}

}  // namespace kestrova::bench
