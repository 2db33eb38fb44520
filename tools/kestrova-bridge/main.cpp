// kestrova-bridge: every configured relay board on MQTT, as a service.
#include "tools/kestrova-bridge/bridge.h"
#include "tools/kestrova-bridge/broker_survey.h"
#include "tools/kestrova-bridge/command_line.h"
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/instance.h"
#include "tools/kestrova-bridge/leftovers.h"
#include "tools/kestrova-bridge/links.h"
#include "tools/kestrova-bridge/mosquitto_client.h"
#include "tools/kestrova-bridge/schedule_runner.h"
#include "tools/kestrova-bridge/state_dir.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace kestrova::bridge;

namespace {

// Set by the signal handler and read by the waits for the broker, which also watch the pipe's read
// end to be woken at once.
std::atomic<bool> stopAsked{false};
int wakePipe[2] = {-1, -1};

// Keeps to an atomic store and write(), which a signal handler may use. The flag is set before the
// byte is written, so whoever the pipe wakes already sees it.
void onStopSignal(int)
{
    stopAsked = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &byte, 1);
}

std::string hostName()
{
    char name[256] = {};
    // The size passed leaves out the last byte of the zeroed buffer, so the name ends in a null
    // even when it is cut short. A failure or an empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    return name;
}

// An exit status of its own, so that whoever started the service can tell a base in use from a
// failed start (1) or a bad command line or configuration (2).
constexpr int kServedElsewhere = 3;

enum class Start { Go, Stopped, Served, Failed };

// Before anything is published: the base must be free (or its bridge gone),
// then what earlier runs left behind is cleared and the list of retained
// topics in the state directory made the current configuration's.
Start claimAndClean(const Config& config, const RetainedList& list, const Instance& self, const Log& log)
{
    BrokerSurvey survey(config.mqtt, log);
    std::string error;
    if (!survey.read(surveyFilters(config.mqtt), stopAsked, wakePipe[0], error)) {
        // A false return without an error text means that a stop signal ended the wait, not that
        // the broker failed.
        if (error.empty()) return Start::Stopped;
        log("fatal: " + error);
        return Start::Failed;
    }
    const Topics topics{config.mqtt.baseTopic};
    // A topic without a retained message gives an empty string, so claimBase() sees no record and
    // no status as empty text.
    const auto found = [&](const std::string& topic) {
        const auto at = survey.retained().find(topic);
        return at == survey.retained().end() ? std::string() : at->second;
    };
    const Claim claim = claimBase(found(topics.bridgeRecord()), found(topics.bridgeStatus()), self);
    switch (claim.kind) {
    case Claim::Kind::Served:
        log("fatal: base topic " + config.mqtt.baseTopic + " is served by another bridge, " +
            (claim.other ? claim.other->describe() : "one without an instance record") + "; its topics left alone");
        survey.close();
        return Start::Served;
    case Claim::Kind::TakeOver:
        log("base topic " + config.mqtt.baseTopic + ": the bridge on record, " + claim.other->describe() +
            ", is gone: taking over");
        break;
    case Claim::Kind::Free: break;
    }

    const std::set<std::string> produced = retainedTopics(config, Discovery(config, KESTROVA_VERSION));
    std::set<std::string> remembered = list.read();
    const std::vector<std::string> clear = leftovers(config.mqtt, produced, remembered, survey.retained());
    // Until they are cleared, the list keeps the old topics too.
    remembered.insert(produced.begin(), produced.end());
    // The order lets a run that breaks off midway be made good by the next. With a and b
    // remembered and b and c produced, the list is first a, b, c and only after the clearing b, c;
    // until then a is still on record as something to clear. The first failure skips the rest, and
    // an empty error then means the clearing failed.
    if (!list.write(remembered, error) || !survey.clear(clear) || !list.write(produced, error)) {
        log("fatal: " + (error.empty() ? "the broker's connection failed while clearing" : error));
        return Start::Failed;
    }
    if (!clear.empty()) {
        std::string shown;
        // Names three topics at most; for five, the line shows the first three and then "...".
        for (std::size_t n = 0; n < clear.size() && n < 3; ++n) shown += (n ? ", " : "") + clear[n];
        log("cleared " + std::to_string(clear.size()) + " retained topic(s) no longer published: " + shown +
            (clear.size() > 3 ? ", ..." : ""));
    }
    survey.close();
    return Start::Go;
}

// "garage.relay.1:pulse:800", as the file says it.
std::string actionText(const RelayAction& a, const std::vector<std::string>& boards)
{
    // Indexed by the verb's numeric value, so the order must match SwitchAction::Verb. "pulse:"
    // ends in a colon because its length in milliseconds is added below.
    static const char* verbs[] = {"on", "off", "toggle", "pulse:"};
    std::string text = boards[a.board] + ".relay." + std::to_string(a.relay) + ":" +
                       verbs[static_cast<int>(a.action.verb)];
    if (a.action.verb == SwitchAction::Verb::Pulse) text += std::to_string(a.action.pulse.count());
    return text;
}

void printAutomation(const Config& c)
{
    // Names in file order over all links, the same count by which rules and actions refer to
    // boards: after a link of two boards, the first board of the next link is 2.
    std::vector<std::string> boards;
    for (const LinkSettings& link : c.links)
        for (const BoardSettings& b : link.boards) boards.push_back(b.name);
    // Indexed by the edge's numeric value; the order must match the enum.
    static const char* edges[] = {"rising", "falling", "change"};
    for (const RuleSettings& r : c.rules)
        std::printf("rule %s: %s.input.%d:%s over %d poll(s) -> %s\n", r.name.c_str(), boards[r.board].c_str(), r.input,
                    edges[static_cast<int>(r.edge)], r.samples, actionText(r.action, boards).c_str());
    static const char* days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    for (const ScheduleSettings& s : c.schedules) {
        std::string on;
        // Days are stored with Sunday as 0, but counting from 1 to 7 modulo 7 prints Monday first
        // and Sunday last: with days 0 and 1 set, the text is "mon sun".
        for (int d = 1; d <= 7; ++d)
            if (s.days[d % 7]) on += (on.empty() ? "" : " ") + std::string(days[d % 7]);
        // Second 27045 of the day prints as 07:30:45: 27045 / 3600 is 7, 27045 / 60 is 450 and
        // leaves 30 modulo 60, and 27045 modulo 60 is 45.
        std::printf("schedule %s: %02d:%02d:%02d local time on %s -> %s%s\n", s.name.c_str(), s.secondOfDay / 3600,
                    s.secondOfDay / 60 % 60, s.secondOfDay % 60, on.c_str(), actionText(s.action, boards).c_str(),
                    s.catchUp ? ", caught up when the board comes online" : "");
    }
}

void printPlan(const Config& c)
{
    const MqttSettings& m = c.mqtt;
    const Topics t{m.baseTopic};
    std::printf("%s: good\n", c.file.c_str());
    // Shows where the password comes from, not the password. The strings built here live until the
    // printf call ends, so their c_str() pointers hold for its length.
    std::printf("broker %s:%d as %s, keep-alive %d s, %s, %s\n", m.host.c_str(), m.port, m.clientId.c_str(),
                m.keepaliveS, m.tls() ? (m.certFile.empty() ? "TLS" : "TLS with a client certificate") : "no TLS",
                m.username.empty() ? "no login" : ("login " + m.username + " (password from " + m.passwordFile + ")").c_str());
    std::printf("bridge status %s (last will: offline), instance record %s\n", t.bridgeStatus().c_str(),
                t.bridgeRecord().c_str());
    std::printf("commands %s and %s (ON or OFF), %s and %s (milliseconds), outcomes on %s\n",
                t.commandFilter().c_str(), t.userCommandFilter().c_str(), t.pulseFilter().c_str(),
                t.userPulseFilter().c_str(), t.audit().c_str());
    if (m.discovery) std::printf("Home Assistant discovery under %s/ (again on %s/status online)\n",
                                 m.discoveryPrefix.c_str(), m.discoveryPrefix.c_str());
    else std::printf("Home Assistant discovery off\n");
    for (const LinkSettings& link : c.links) {
        std::printf("link %s: %s, a poll every %d ms, time-out %d ms, an offline board tried at least every %d ms\n",
                    link.name.c_str(), link.describe().c_str(), link.pollMs, link.timeoutMs, link.offlinePollMaxMs);
        for (const BoardSettings& b : link.boards)
            std::printf("  board %s: ID %d, offline after %d missed polls, topics %s/%s/...\n", b.name.c_str(), b.id,
                        b.offlineAfter, m.baseTopic.c_str(), b.name.c_str());
    }
    printAutomation(c);
}

}  // namespace

// Starts up in an order where each step may still give up without having touched a board: command
// line, configuration, state directory, MQTT set-up, claim on the base topic, and only then the
// links. Returns 0 after a normal stop, 1 when starting fails, 2 for a bad command line or
// configuration and 3 when another bridge serves the base.
int main(int argc, char** argv)
{
    const CommandLine cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (cl.kind) {
    case CommandLine::Kind::Help: std::fputs(helpText(), stdout); return 0;
    case CommandLine::Kind::Version: std::printf("kestrova-bridge %s\n", KESTROVA_VERSION); return 0;
    case CommandLine::Kind::UsageError:
        std::fprintf(stderr, "kestrova-bridge: %s\nTry kestrova-bridge --help.\n", cl.error.c_str());
        return 2;
    case CommandLine::Kind::Run:
    case CommandLine::Kind::Check: break;
    }

    const ConfigResult loaded = loadConfig(cl.configPath, hostName());
    if (const auto* error = std::get_if<ConfigError>(&loaded)) {
        std::fprintf(stderr, "kestrova-bridge: %s\n", error->text().c_str());
        return 2;
    }
    const Config& config = std::get<Config>(loaded);
    // A check ends here, before the state directory's list, the broker or a link is opened.
    if (cl.kind == CommandLine::Kind::Check) {
        printPlan(config);
        std::printf("state directory %s\n", stateDirectory(cl.stateDir).c_str());
        return 0;
    }

    // Writing to a connection the other side has closed would otherwise end the process; now the
    // write fails with an error that the caller can handle.
    std::signal(SIGPIPE, SIG_IGN);
    // Made before the handler that writes to it is installed. Non-blocking, so a full pipe cannot
    // hang the handler.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("kestrova-bridge: pipe");
        return 1;
    }
    const Log log;
    std::string error;
    const std::string stateDir = stateDirectory(cl.stateDir);
    const auto list = RetainedList::open(stateDir, config.file, error);
    if (!list) {
        log("fatal: " + error);
        return 1;
    }
    MosquittoClient mqtt(config.mqtt, log);
    if (!mqtt.setUp(error)) {
        log("fatal: " + error);
        return 1;
    }
    Bridge bridge(config, mqtt, log, KESTROVA_VERSION);
    const Instance self = thisInstance(hostName(), KESTROVA_VERSION);
    bridge.setInstanceRecord(self.record());
    log("started " KESTROVA_VERSION ": " + std::to_string(config.links.size()) + " link(s), " +
        std::to_string(bridge.boardCount()) + " board(s), broker " + config.mqtt.host + ":" +
        std::to_string(config.mqtt.port) + ", state in " + stateDir);

    // Stop signals end the waits for the broker from here on.
    struct sigaction action{};
    // The zeroed flags leave out SA_RESTART, so a signal also interrupts a blocking system call
    // instead of having it resumed.
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // No link is opened before the base is known to be this bridge's: a
    // serial port may be the other bridge's.
    switch (claimAndClean(config, *list, self, log)) {
    case Start::Go: break;
    // A stop asked for while still waiting for the broker is a normal end, not a failure.
    case Start::Stopped: log("stopped"); return 0;
    case Start::Served: return kServedElsewhere;
    case Start::Failed: return 1;
    }

    // Declared after bridge and mqtt, so it is destroyed before them, and its threads are joined
    // while both still exist.
    Links links(config, bridge, log, stateDir);
    bridge.setCommandTarget(&links);
    ScheduleRunner schedules(config.schedules, [&](const SwitchRequest& r) { bridge.request(r); });
    // Set before links.start(), since a link's thread may report a board online as soon as it
    // runs.
    bridge.setOnOnline([&](std::size_t board) { schedules.boardOnline(board); });
    mqtt.setBridge(&bridge);
    // The link threads leave SIGTERM and SIGINT to this one, whose waits they end.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // A new thread inherits the mask of the one that creates it, so the signals are blocked before
    // the threads start and unblocked here after. One that arrives in between stays pending and is
    // delivered at the unblocking.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    links.start();
    schedules.start();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    // Blocks in the MQTT loop until a stop signal.
    mqtt.run(stopAsked, wakePipe[0]);
    log("stopping");
    // Stopped from the source of requests to their outlet: schedules first, as they send requests
    // to the links, then the links, whose last events still go out through mqtt, and the broker
    // connection last.
    schedules.stop();
    links.stop();
    mqtt.finish();
    log("stopped");
    return 0;
}
