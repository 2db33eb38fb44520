// The reading of a command message (tools/kestrova-bridge/topics.h) on any
// topic and payload, and the log text made of them.
//
// Input: [topic length] [topic bytes ...] [payload bytes ...]
// Checks: a command comes only from <base>/<board>/relay/<0-3>/set or
// .../set/<user> with ON or OFF, or from .../pulse[/<user>] with a duration
// in range, and its topic is rebuilt exactly from what
// was read; anything else names its problem; what a refusal records is what
// the topic said; the log text of any bytes is short printable ASCII.
#include "byte_reader.h"
#include "fuzz_check.h"
#include "tools/kestrova-bridge/topics.h"

#include <string>

using namespace kestrova::bridge;

namespace {

void checkPrintable(std::string_view raw)
{
    const std::string text = printable(raw);
    FUZZ_CHECK(text.size() <= 47, "log text stays short");
    for (char c : text) FUZZ_CHECK(c >= 0x20 && c < 0x7F && c != '"', "log text is printable ASCII");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrova::fuzz::ByteReader in({data, size});
    const std::size_t topicLength = in.byte();
    std::string topic;
    while (topic.size() < topicLength && !in.done()) topic.push_back(static_cast<char>(in.byte()));
    std::string payload;
    while (!in.done()) payload.push_back(static_cast<char>(in.byte()));

    const Topics topics{"kestrova"};
    const CommandReading r = readCommand(topics, topic, payload);
    if (r.command) {
        FUZZ_CHECK(r.problem.empty(), "a command has no problem");
        FUZZ_CHECK(r.command->relay >= 0 && r.command->relay < kRelays, "relay 0 to 3");
        const std::string user = r.command->user.empty() ? "" : "/" + r.command->user;
        const std::string level = r.command->pulse ? topics.relayPulse(r.command->board, r.command->relay)
                                                   : topics.relaySet(r.command->board, r.command->relay);
        FUZZ_CHECK(level + user == topic, "the topic rebuilt exactly");
        FUZZ_CHECK(r.command->user.size() <= kLongestUser && r.command->user.find('/') == std::string::npos,
                   "a user name is one short level");
        if (r.command->pulse) {
            FUZZ_CHECK(r.command->on && r.command->pulse->count() >= 20 && r.command->pulse->count() <= 86400000,
                       "a pulse is an ON of 20 ms to 24 h");
        } else {
            FUZZ_CHECK(payload == (r.command->on ? "ON" : "OFF"), "ON or OFF, as read");
        }
        FUZZ_CHECK(!r.command->board.empty() && r.command->board.find('/') == std::string::npos, "one board level");
    } else {
        FUZZ_CHECK(!r.problem.empty(), "no command without a problem");
    }
    if (r.commandTopic) {
        FUZZ_CHECK(topic.starts_with("kestrova/" + r.board + "/relay/"), "the board level as in the topic");
        FUZZ_CHECK(!r.relay || (*r.relay >= 0 && *r.relay < kRelays), "a recorded relay is 0 to 3");
    } else {
        FUZZ_CHECK(!r.command && r.board.empty(), "nothing read from another topic");
    }
    checkPrintable(topic);
    checkPrintable(payload);
    return 0;
}
