/*
 * Holds the help texts as fixed strings and picks one by command. The parser puts the chosen text
 * into its result, and main prints it to standard output unchanged. Because nothing is added on
 * the way, each text carries its own line breaks, the last one included. Ranges, defaults and exit
 * statuses are written out by hand here and have to be kept in step with the code that applies
 * them.
 */
#include "tools/kestrova-cli/help_text.h"

#include "tools/board-client/port_location.h"

namespace kestrova::cli {

using client::portNamingHelp;

std::string generalHelp()
{
    // The raw string is closed and reopened around the port naming help, the one part that is not
    // fixed. The ranges repeat the number rules of the parser, and the 3000 ms repeats the
    // shortest connect wait of openLink.
    return R"(Usage: kestrova-cli LINK [--id N] [--timeout MS] [--json] COMMAND [ARGS]

Drives one Kestrova relay board (4 relays, 4 inputs) from scripts, test rigs
and end-of-line checks: one request at a time, one result per line, an exit
status a script can act on. Options may stand before or after the command.

Link (exactly one):
  --tcp HOST[:PORT]   TCP client to HOST, an IPv4 address or a name   [20108]
  --serial PORT       )" + portNamingHelp() + R"(                      8N1, no handshaking, DTR and RTS held low
  --baud RATE         the port's speed: 4800 9600 19200 38400 57600 115200
                                                                       [9600]
Options:
  --id N              the board's ID, 0 to 254                            [1]
  --timeout MS        how long to wait for a reply, 1 to 600000 ms;
                      also bounds a TCP connect (at least 3000 ms)
                                                [1000; scan: 200 for each ID]
  --json              one JSON object per result, the request's and reply's
                      hex included (watch and scan: one per line)
  -h, --help          this text; after a command, that command's arguments
  --version           the program's version

Commands:
  read-state          inputs IN0..IN3 and relays RLY0..RLY3
  read-version        the board's version text
  relays-on OUT...    switch the relays OUT (0 to 3) on, e.g. relays-on 0 2
  relays-off OUT...   switch the relays OUT off
  set-id NEW          give the board the ID NEW (0 to 254)
  set-baud RATE       set the board's line speed (one of the six rates)
  scan [FIRST-LAST]   ask every ID of the range for its version      [1-254]
  watch [--every MS] [--count N]
                      read the state again and again, print what changes
  send HEX...         send one raw frame; print the reply's hex text

Exit status:
  0  success
  1  the board answered with an error status
  2  usage error
  3  no reply within the time-out
  4  the link could not be opened, or was lost
  130  a single command interrupted by Ctrl+C (watch and scan end with their
     summary and the status they would have had)
)";
}

// No default label, so a compiler with switch warnings on points out a command that has no text
// yet.
std::string commandHelp(Command command)
{
    switch (command) {
    case Command::ReadState:
        // The sample line and the JSON keys have to follow what runSingle prints for this command.
        return R"(Usage: kestrova-cli LINK [--id N] read-state

Reads the board's four inputs and four relays (A7) and prints them:
  IN0 off  IN1 on  IN2 off  IN3 off  RLY0 on  RLY1 off  RLY2 off  RLY3 off
"on" is an active input or a relay switched on. --json gives
{"inputs":{"IN0":false,...},"relays":{"RLY0":true,...}} and the hex.
)";
    case Command::ReadVersion:
        return R"(Usage: kestrova-cli LINK [--id N] read-version

Reads the board's version text (A6) and prints it, e.g. V2.21.
)";
    case Command::RelaysOn:
        // The parser merges the outputs into one mask, here bits 0 and 2, or 0x05; that is why
        // several relays need only one request.
        return R"(Usage: kestrova-cli LINK [--id N] relays-on OUT...

Switches on the relays OUT, each 0 to 3, in one request (A2 with bit OUT set):
relays-on 0 2 switches RLY0 and RLY2 on and leaves RLY1 and RLY3 as they are.
)";
    case Command::RelaysOff:
        // Works with the same kind of mask: relays-off 1 3 gives bits 1 and 3, or 0x0A.
        return R"(Usage: kestrova-cli LINK [--id N] relays-off OUT...

Switches off the relays OUT, each 0 to 3, in one request (A3 with bit OUT set).
)";
    case Command::SetId:
        // Two IDs may answer this request, which is why a request holds a list of answering IDs
        // and not just one.
        return R"(Usage: kestrova-cli LINK [--id N] set-id NEW

Gives the board addressed by --id the ID NEW, 0 to 254 (A0). The board
answers with its old ID; a reply with the new one is taken as well.
)";
    case Command::SetBaud:
        // The place counts from 0, so 19200 is sent as 2. runSingle prints the reopen hint for a
        // serial link only.
        return R"(Usage: kestrova-cli LINK [--id N] set-baud RATE

Sets the board's line speed, RATE one of 4800 9600 19200 38400 57600 115200
(A1 with the rate's place in that list, 0 to 5). The board answers at the old
speed and then changes. Over --serial the port is not reopened: reopen it at
the new rate (--baud RATE) to go on talking to the board.
)";
    case Command::Scan:
        // A link lost during the scan ends with status 4 even when boards had answered before.
        return R"(Usage: kestrova-cli LINK [--timeout MS] scan [FIRST-LAST | ID]

Asks every ID from FIRST to LAST (0 to 254; 1-254 when left out) for its
version and lists the boards that answer, each as soon as it does, then a
summary. --timeout is the wait for each ID (200 ms when left out). Exit
status 0 when a board answered, 3 when none did. Ctrl+C ends the scan with
the summary so far.
)";
    case Command::Watch:
        // N counts reads, not printed lines: with --count 10 and nothing changing, one state line
        // and the summary appear.
        return R"(Usage: kestrova-cli LINK [--id N] watch [--every MS] [--count N]

Reads the state every MS ms (250 when left out; 0: back to back), N times
(until Ctrl+C when left out). Prints the first state and then a line each
time an input or relay changes, naming what changed; at the end a summary of
reads and changes. A read without a reply or a lost link ends the watch with
that exit status (3 or 4) after the summary.
)";
    case Command::Send:
        // The two examples are the same frame. The checksum runs over ID, code, LEN and data
        // without the start byte: 01 xor A7 xor 01 xor 00 is A7. Six bytes is the shortest whole
        // frame, one with no data.
        return R"(Usage: kestrova-cli LINK [--timeout MS] send HEX...

Sends one raw frame and prints the reply's hex text. HEX is byte pairs, in
one argument or several, spaces optional ("01 A7 00" or 01A700):
  a frame body   ID CODE DATA...      the start byte, LEN, XOR and end byte
                                      are added: send 01 A7 00
  a whole frame  68 ... 16 (six bytes or more) goes as it is, checksum and
                                      all: send 68 01 A7 01 00 A7 16
Only a reply from the frame's ID counts. A reply with an error status is
printed as well and ends with exit status 1. --id has no meaning here.
)";
    }
    // Reached only by a value outside the cases above.
    return generalHelp();
}

}  // namespace kestrova::cli
