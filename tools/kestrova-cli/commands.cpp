/*
 * Runs one parsed command over a link that is already open and turns what comes back into result
 * lines, error lines and an exit status. Scan and watch have loops of their own; the other
 * commands share one path that builds the request, makes a single exchange and formats the reply.
 * The helpers at the top give these paths the same JSON fields and the same wording for failures.
 * Each result is handed to the output as text and as a JSON object together, and errors go through
 * a separate call.
 */
#include "tools/kestrova-cli/commands.h"

#include "protocol/board_data.h"
#include "protocol/frame_codec.h"
#include "tools/board-client/exchange.h"
#include "tools/board-client/system.h"
#include "tools/kestrova-cli/board_frames.h"

#include <optional>

namespace kestrova::cli {

using namespace kestrova::client;

namespace {

using protocol::hexText;

std::string board(std::uint8_t id) { return "board " + std::to_string(id); }

// Two upper-case digits, high half first: status 0x1F gives "1F" and 0x05 gives "05".
std::string statusHex(std::uint8_t status)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[status >> 4], digits[status & 0x0F]};
}

// What every object of an exchange carries.
JsonObject exchangeJson(Command command, const Request& request, const std::vector<std::uint8_t>& reply,
                        const char* type = nullptr)
{
    // Needs an exchange that did bring a reply, since ID and status are read from it. The type
    // tells apart the kinds of object scan and watch print ("board", "state", "summary"); single
    // commands print one kind and leave it out.
    JsonObject j;
    j.text("command", commandName(command));
    if (type) j.text("type", type);
    j.number("id", replyId(reply));
    j.text("request", hexText(request.frame)).text("reply", hexText(reply));
    j.boolean("ok", replyStatus(reply) == 0);
    // Both fields are present only when ok is false, so a script has to test ok before it reads
    // them.
    if (replyStatus(reply) != 0) j.text("status", statusHex(replyStatus(reply))).text("error", protocol::statusText(replyStatus(reply)));
    return j;
}

// Reports an exchange that brought no reply; its exit status.
ExitStatus failed(const Exchange& x, std::uint8_t id, const Options& options, Output& out)
{
    // Callers come here only after ruling out Reply. It is listed so the switch names every
    // outcome, and would fall through to the no-reply text.
    switch (x.outcome) {
    case Exchange::Outcome::LinkLost:
        out.error("link lost: " + x.reason);
        return ExitStatus::LinkFailure;
    case Exchange::Outcome::Interrupted:
        out.error("interrupted");
        return ExitStatus::Interrupted;
    case Exchange::Outcome::NoReply:
    case Exchange::Outcome::Reply: break;
    }
    std::string line = "no reply from " + board(id) + " within " + std::to_string(options.effectiveTimeoutMs()) + " ms";
    // The counts are added only when not zero, and show that the line is alive although the wanted
    // board is silent: "no reply from board 7 within 1000 ms; 2 reply(s) from other IDs passed
    // over".
    if (x.otherIdReplies) line += "; " + std::to_string(x.otherIdReplies) + " reply(s) from other IDs passed over";
    if (x.malformed) line += "; " + std::to_string(x.malformed) + " malformed frame(s) passed over";
    out.error(line);
    return ExitStatus::NoReply;
}

ExitStatus boardError(const std::vector<std::uint8_t>& reply, Output& out)
{
    out.error(board(replyId(reply)) + " answered " + protocol::statusText(replyStatus(reply)) + " (status " +
              statusHex(replyStatus(reply)) + ")");
    return ExitStatus::BoardError;
}

// The path of every command that needs one exchange. A missing reply, then an error status, leave
// early, so the switch below handles successful replies only.
ExitStatus runSingle(const Options& o, Link& link, Output& out)
{
    const Request request = requestFor(o);
    const Exchange x = exchange(link, request, std::chrono::milliseconds(o.effectiveTimeoutMs()));
    // The first answering ID names the board in the message, so the request must list at least
    // one.
    if (x.outcome != Exchange::Outcome::Reply) return failed(x, request.answeringIds.front(), o, out);

    const auto& reply = x.reply;
    JsonObject j = exchangeJson(o.command, request, reply);
    const std::uint8_t status = replyStatus(reply);
    // Send prints the raw reply whatever its status, so this must come before the status test,
    // which would keep the hex from text output.
    if (o.command == Command::Send) {
        out.result(hexText(reply), j);
        return status == 0 ? ExitStatus::Success : boardError(reply, out);
    }
    if (status != 0) {
        // With JSON the failed exchange still gives an object on the result side; in text mode
        // there is nothing to print but the error.
        if (out.json()) out.result({}, j);
        return boardError(reply, out);
    }

    const auto data = replyData(reply);
    switch (o.command) {
    case Command::ReadState: {
        const auto state = protocol::decodeState(data);
        if (!state) {
            out.error(board(replyId(reply)) + "'s state reply holds " + std::to_string(data.size()) +
                      " data byte(s), not 2");
            return ExitStatus::BoardError;
        }
        addState(j, *state);
        out.result(stateLine(*state), j);
        break;
    }
    case Command::ReadVersion: {
        const std::string version = protocol::decodeVersion(data);
        out.result(version, j.text("version", version));
        break;
    }
    case Command::RelaysOn:
    case Command::RelaysOff: {
        // The names come from the mask that was asked for, not from a state read back: mask 0x05
        // has bits 0 and 2 set and gives RLY0 and RLY2.
        const bool on = o.command == Command::RelaysOn;
        std::vector<std::string> names;
        for (int n = 0; n < 4; ++n)
            if (o.outputMask & (1u << n)) names.push_back("RLY" + std::to_string(n));
        out.result(relayNames(o.outputMask) + (on ? " switched on" : " switched off"), j.texts(on ? "on" : "off", names));
        break;
    }
    case Command::SetId:
        out.result("ID " + std::to_string(o.id) + " is now ID " + std::to_string(o.newId),
                   j.number("old_id", o.id).number("new_id", o.newId));
        break;
    case Command::SetBaud: {
        j.number("baud", o.baud);
        std::string line = board(o.id) + " set to " + std::to_string(o.baud) + " baud";
        // The open port stays at the old speed, so a serial user is told how to reach the board
        // again. Over TCP the program sets no line speed, and both the hint and the JSON field are
        // left out.
        if (std::holds_alternative<SerialTarget>(o.link)) {
            line += "; reopen the port at the new rate (--baud " + std::to_string(o.baud) + ") to go on";
            j.number("reopen_at_baud", o.baud);
        }
        out.result(line, j);
        break;
    }
    // Send has returned above, and runCommand sends scan and watch to their own functions.
    case Command::Send:
    case Command::Scan:
    case Command::Watch: break;
    }
    return ExitStatus::Success;
}

// Asks the IDs one after another and prints each board as it answers. The summary is printed
// however the loop ends, and only then is the exit status chosen.
ExitStatus runScan(const Options& o, Link& link, Output& out)
{
    const auto timeout = std::chrono::milliseconds(o.effectiveTimeoutMs());
    std::vector<int> found;
    int tried = 0;
    bool interrupted = false;
    std::optional<std::string> lost;
    // An int counter can step past the last ID without wrapping, as an 8-bit one would at 255.
    for (int id = o.scanFirst; id <= o.scanLast && !interrupted && !lost; ++id) {
        const Request request = readVersionRequest(static_cast<std::uint8_t>(id));
        const Exchange x = exchange(link, request, timeout);
        switch (x.outcome) {
        // The continue skips ++tried, so an ID cut short is not counted: Ctrl+C while asking ID 5
        // of 1-254 reports 4 tried. The other outcomes, a lost link included, break out of the
        // switch and are counted.
        case Exchange::Outcome::Interrupted: interrupted = true; continue;
        case Exchange::Outcome::LinkLost: lost = x.reason; break;
        case Exchange::Outcome::NoReply: break;
        case Exchange::Outcome::Reply: {
            // A board that answers with an error status is still present, so it counts as found
            // and can make the scan a success.
            found.push_back(id);
            JsonObject j = exchangeJson(o.command, request, x.reply, "board");
            std::string line = "ID " + std::to_string(id) + "  ";
            if (replyStatus(x.reply) == 0) {
                const std::string version = protocol::decodeVersion(replyData(x.reply));
                j.text("version", version);
                line += version;
            } else {
                line += "answered " + protocol::statusText(replyStatus(x.reply));
            }
            out.result(line, j);
            break;
        }
        }
        ++tried;
    }

    const std::string range = std::to_string(o.scanFirst) + "-" + std::to_string(o.scanLast);
    std::string line = "scan " + range + ": ";
    if (interrupted || lost) line += "stopped after " + std::to_string(tried) + " ID(s); ";
    if (found.empty()) {
        line += "no board answered";
    } else {
        line += std::to_string(found.size()) + " board(s) answered:";
        for (int id : found) line += " " + std::to_string(id);
    }
    JsonObject j;
    j.text("command", "scan").text("type", "summary").number("first", o.scanFirst).number("last", o.scanLast);
    j.number("tried", tried).numbers("found", found).boolean("interrupted", interrupted);
    out.result(line, j);

    // A lost link outranks boards already found. An interrupted scan has no status of its own: it
    // gives Success if some board answered before Ctrl+C, otherwise NoReply.
    if (lost) {
        out.error("link lost: " + *lost);
        return ExitStatus::LinkFailure;
    }
    if (found.empty()) {
        out.error("no board answered in " + range);
        return ExitStatus::NoReply;
    }
    return ExitStatus::Success;
}

// Reads the state at a steady pace and prints it only when it differs from the previous read. All
// ends of the loop are breaks or the count, never a return, so the summary below is reached each
// time.
ExitStatus runWatch(const Options& o, Link& link, Output& out)
{
    const auto timeout = std::chrono::milliseconds(o.effectiveTimeoutMs());
    const Request request = readStateRequest(o.id);
    std::optional<protocol::BoardState> last;
    unsigned reads = 0;
    unsigned changed = 0;
    bool interrupted = false;
    ExitStatus status = ExitStatus::Success;
    Deadline next = Clock::now();
    while (!o.count || reads < *o.count) {
        const Exchange x = exchange(link, request, timeout);
        if (x.outcome == Exchange::Outcome::Interrupted) {
            interrupted = true;
            break;
        }
        if (x.outcome != Exchange::Outcome::Reply) {
            status = failed(x, o.id, o, out);
            break;
        }
        if (replyStatus(x.reply) != 0) {
            if (out.json()) out.result({}, exchangeJson(o.command, request, x.reply, "state"));
            status = boardError(x.reply, out);
            break;
        }
        const auto state = protocol::decodeState(replyData(x.reply));
        if (!state) {
            out.error(board(o.id) + "'s state reply holds too few data bytes");
            status = ExitStatus::BoardError;
            break;
        }
        ++reads;
        // The first read has nothing to compare with: it is printed with an empty change list and
        // not counted as a change. Three reads of A, A, B print two lines and count one change.
        if (!last || *last != *state) {
            const auto list = last ? changes(*last, *state) : std::vector<std::string>{};
            if (last) ++changed;
            const std::string time = os::timeOfDay();
            JsonObject j = exchangeJson(o.command, request, x.reply, "state");
            j.text("time", time).number("read", reads);
            addState(j, *state);
            j.texts("changed", list);
            std::string line = time + "  " + stateLine(*state);
            if (!list.empty()) {
                line += "   (";
                for (std::size_t i = 0; i < list.size(); ++i) line += (i ? ", " : "") + list[i];
                line += ")";
            }
            out.result(line, j);
        }
        last = state;
        // Leaves before the wait, so the last of a counted series is not followed by an idle
        // interval.
        if (o.count && reads >= *o.count) break;
        // Steps from the planned time, not from the end of the read, so the pace does not drift.
        // With 250 ms, a read that ends at 400 moves the next one from 250 to 400: late reads are
        // not made up in a burst.
        next = std::max(next + std::chrono::milliseconds(o.everyMs), Clock::now());
        // With no descriptor to watch (-1), this serves as a sleep until the deadline that Ctrl+C
        // can end.
        if (os::waitReadable(-1, next) == os::WaitResult::Interrupted) {
            interrupted = true;
            break;
        }
    }
    // A failure was reported first; the summary follows it on standard output.
    JsonObject j;
    // After Ctrl+C the status is still Success; the interruption shows only in this summary.
    j.text("command", "watch").text("type", "summary").number("reads", reads).number("changes", changed);
    j.boolean("interrupted", interrupted);
    out.result("watch: " + std::to_string(reads) + " read(s), " + std::to_string(changed) + " change(s)" +
                   (interrupted ? ", ended by Ctrl+C" : ""),
               j);
    return status;
}

}  // namespace

ExitStatus runCommand(const Options& options, Link& link, Output& output)
{
    // A new command reaches runSingle by default, so it needs a case in the switch there or a line
    // here.
    switch (options.command) {
    case Command::Scan: return runScan(options, link, output);
    case Command::Watch: return runWatch(options, link, output);
    default: return runSingle(options, link, output);
    }
}

}  // namespace kestrova::cli
