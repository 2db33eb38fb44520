/*
 * Holds the manual of board-sim as one constant string, which main writes to standard output for
 * --help before any link is opened, then exits with status 0. Nothing here is computed: the
 * defaults in square brackets, the ranges and the switch names are plain text that repeats what
 * the option structures and parsers hold. The 20108 after --port, for example, repeats
 * kDefaultPort, and the 50 after --frame-gap repeats SimOptions::frameGapMs. A value changed there
 * has to be changed here by hand, and so does the wording when the behaviour it describes changes.
 */
#include "tools/board-sim/help_text.h"

namespace kestrova::boardsim {

// The view points at a string literal, which lives as long as the program, so callers may keep it
// and must not free it. It carries its own length, which main hands to fwrite. The frame rule in
// the text can be checked by hand: 68, ID, CODE, LEN, XOR and 16 make six bytes, so a request with
// LEN 1 has 7 and the version reply with LEN 16 has 22. Switching on relays 0 and 1 of board 1
// takes 68 01 A2 01 03 A1 16, where A1 is 01 ^ A2 ^ 01 ^ 03.
std::string_view helpText()
{
    // A raw literal keeps line breaks, quotes and backslashes as typed, so the text begins right
    // after the parenthesis to avoid a blank first line. A closing parenthesis directly followed
    // by a double quote would end it early; added text must avoid that pair or the literal needs a
    // delimiter. The switches listed without dashes have to match kSwitches; seed is not among
    // them, and setFaultSwitch answers "unknown switch seed". What is said about bytes already
    // waiting when a busy machine looks late rests on EventLoop::run, which runs just the actions
    // due when its poll began.
    return R"(Usage: board-sim [options]

Plays one relay board (4 relays, 4 inputs) for the Kestrova console, on a TCP
server and/or a pseudo-terminal, so the console can be tried without hardware;
with --boards, several boards on one bus.

Links (the ones named are served; with none named, TCP on 127.0.0.1:20108):
  --port N          serve TCP on port N (0: an ephemeral port)      [20108]
  --listen ADDR     bind ADDR instead of the loopback address   [127.0.0.1]
  --pty             serve a pseudo-terminal; its slave is the serial port
  --link PATH       (implies --pty) make PATH a symbolic link to the slave;
                    an old link at PATH is replaced, the link is removed at exit
  Started through sudo, the pseudo-terminal and the link belong to the user
  who ran sudo (SUDO_UID, SUDO_GID), so that user's console can open them.
  Several TCP clients may be connected at once; each has its own receiver and
  gets the replies to its own requests. All links share the board(s).

Board at start:
  --id N            device ID, 0 to 254                                  [1]
  --boards N        boards on one bus, IDs --id, --id + 1 ...; each      [1]
                    answers the frames for its ID, the others stay silent
  --baud RATE       line speed: 4800 9600 19200 38400 57600 115200    [9600]
  --version TEXT    version text, at most 16 bytes, padded with 0     [V2.21]
  --inputs BBBB     active inputs, IN0 first, 1 = active              [0000]
  --relays BBBB     relays switched on, RLY0 first, 1 = on            [0000]

Frames: request 68 ID CODE LEN DATA XOR 16; XOR covers ID up to the last data
byte. Every command carries one data byte (LEN 1). The board answers every
frame addressed to its ID and ignores frames for other IDs, erroneous or not.
Each reply carries the ID the request was addressed to.
  A0 nn  set ID: answers 68 old 00 00 XOR 16 with the old ID, then takes nn;
         nn 255 is a parameter error
  A1 nn  set baud rate, nn 0..5 = 4800 9600 19200 38400 57600 115200: answers
         LEN 0 at the old rate, then the pty line switches (over TCP only the
         board's state changes); nn above 5 is a parameter error
  A2 mm  relays on, A3 mm relays off: the relays of bits 0-3 of mm; bits 4-7
         are ignored; answers LEN 0
  A6 xx  version: answers LEN 16, the 16 bytes of the version text
  A7 xx  state: answers LEN 2: inputs, then relays, active-low (bit n = 0:
         input n active / relay n on), bits 4-7 always 1
  Error replies carry LEN 0 and are tested in this order:
  80 LEN + 6 differs from the frame's length   81 bad checksum
  82 unknown command   80 LEN is not 1   83 bad parameter

Bytes that are no frame: bytes before a 0x68 are noise and are skipped. From
0x68 on, the receiver takes LEN + 6 bytes; when the last of them is not 0x16
the 0x68 was no frame start and the search for 0x68 resumes after it. A frame
still incomplete when the line has been quiet for the frame gap is cut off:
if it holds at least 6 bytes and ends with 0x16 it is answered (80, its LEN
does not match), otherwise it is dropped without an answer. The line counts
as quiet only when board-sim looks after the gap and finds nothing more: bytes
already waiting when a busy machine lets it look late still join the frame.
  --frame-gap MS    quiet time that cuts off a partial frame, 0: never  [50]

Fault switches (each shapes every reply from then on):
  --delay MS        send the reply MS ms after the request               [0]
  --split N         send each copy in N chunks of near-equal size        [1]
  --split-gap MS    ... MS ms apart                                     [50]
  --no-reply        carry out the command but send nothing
  --status HEX      answer every request with this status and LEN 0 and
                    carry nothing out (e.g. 81); any value, 00 included
  --garbage N       N random bytes (never 0x68) before the reply         [0]
  --text-line TEXT  send TEXT and 0D 0A in place of the reply
  --twice           send everything a second time ...
  --twice-gap MS    ... MS ms after the first copy's last chunk          [0]
  --close-after N   TCP: close the connection once the reply to the N-th
                    request for the board on it is out (0: never)        [0]
  --flood N         send N bytes in place of the reply                   [0]
  --flood-before    ... before the reply instead
  --flood-byte HEX  the flood's byte value                          [random]
  --seed N          seed of the random bytes                             [1]
  What is sent for one request is built in this order: nothing at all with
  --no-reply; else the text line, else the flood (unless --flood-before), else
  the reply; before it the garbage, then a --flood-before flood; with --twice
  all of it twice; each copy split by --split; the first chunk after --delay.
  The pty's speed switch and the close follow the last chunk. The board
  carries a command out when the request arrives, whatever is then sent
  (under --status it carries nothing out). Each reply keeps its own schedule,
  also when the next request comes before it is out.

Standard input takes commands while board-sim runs, one per line; "help"
lists them (board-sim runs on when standard input is closed or /dev/null):
  in N on|off       input N (0-3) active or not      inputs BBBB   all four
  relay N on|off    relay N (0-3) on or off          relays BBBB   all four
  version TEXT      the version text (rest of the line, at most 16 bytes)
  id N              the device ID
  board N           send the commands that follow to the board of ID N
                    (the first board until then; fault switches shape the
                    replies of every board)
  state             print the board's state          faults   print the switches
  clear             all fault switches off           quit     end board-sim
  help              list the commands
  Every fault switch without its dashes: delay 200, split 3, split-gap 120,
  no-reply on|off, status 81|off, garbage 5, text-line TEXT|off, twice on|off,
  twice-gap 0, close-after 2, flood 500, flood-before on|off,
  flood-byte 55|random.

Output, one line each, flushed at once. First, without time stamps:
  listening ADDR:PORT        the TCP address actually bound
  pty PATH                   the slave of the pseudo-terminal
  link PATH                  the symbolic link to it
  board id=1 baud=9600 inputs=0000 relays=0000 version=V2.21 (one per board)
  faults none
  ready
Then every event as "HH:MM:SS.mmm LINK WHAT ...", LINK being tcp#1, tcp#2 ...
or pty: open <peer>, request <hex> (what the board made of it), reply <hex>,
sent <hex> (each chunk as it goes out), nothing sent (no-reply), noise <hex>,
dropped <hex>, line now at <rate> baud, closing after <n> requests, closed by
the peer, closed by the board, connection lost; "HH:MM:SS.mmm ok ..." or
"HH:MM:SS.mmm error ..." for each command typed; "HH:MM:SS.mmm stopped" last.
Hex runs longer than 300 bytes show their first 32 bytes and their length.

SIGTERM, SIGINT and SIGHUP end board-sim cleanly (exit status 0); the --link
is removed. Exit status 2: bad command line; 1: a link could not be opened.
)";
}

}  // namespace kestrova::boardsim
