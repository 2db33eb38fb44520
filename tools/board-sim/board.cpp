/*
 * Judges one received frame for a simulated relay board, changes the board's state and builds the
 * reply. Board::answer() drops frames that are too short or meant for another ID, then applies a
 * forced status or checks length, checksum, command and LEN in turn. Only a frame that passes them
 * all reaches execute(), and the reply is built afterwards from the resulting state. A faulty
 * frame with this board's ID is still answered, with an error status and no data.
 */
#include "board.h"

#include "protocol/frame_codec.h"

#include <algorithm>
#include <cstdio>

namespace kestrova::boardsim {

namespace {

std::string hexByte(std::uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Every command of this board carries exactly one data byte.
constexpr std::uint8_t kRequestDataLength = 1;
// 0xFF is kept free: a board set to it could never be addressed again from
// the console, whose ID box ends at 254.
constexpr std::uint8_t kHighestId = 254;

std::vector<std::uint8_t> reply(std::uint8_t id, std::uint8_t status, std::span<const std::uint8_t> data = {})
{
    return protocol::buildFrame(id, status, data);
}

}  // namespace

bool BoardState::setVersion(const std::string& text)
{
    // Checked before anything is written, so a text that is too long leaves the old version in
    // place.
    if (text.size() > kVersionLength) return false;
    version.fill(0);
    std::copy(text.begin(), text.end(), version.begin());
    return true;
}

std::string BoardState::versionText() const
{
    // A version that fills the whole array has no zero byte; find() then returns end() and the
    // full length is the text.
    const auto end = std::find(version.begin(), version.end(), std::uint8_t{0});
    return std::string(version.begin(), end);
}

Answer Board::answer(std::span<const std::uint8_t> frame, std::optional<std::uint8_t> forcedStatus)
{
    Answer answer;
    // Guards the reads of frame[1] to frame[3] below. The empty answer has no note either.
    if (frame.size() < protocol::kMinFrameLength) return answer;
    if (frame[1] != state.id) {
        answer.note = "for ID " + std::to_string(frame[1]) + ", ignored";
        return answer;
    }
    answer.addressed = true;
    // The reply carries the ID the request was addressed to, also for 0xA0,
    // which answers before it takes the new ID.
    const std::uint8_t replyId = state.id;

    if (forcedStatus) {
        answer.note = "forced status " + hexByte(*forcedStatus) + ", not carried out";
        answer.reply = reply(replyId, *forcedStatus);
        return answer;
    }

    const std::uint8_t code = frame[2];
    const std::uint8_t len = frame[3];
    std::uint8_t status = statusOk;
    // The first failed check decides the status: a frame with both a wrong length and a bad
    // checksum reports the length, and an unknown command is named before its LEN is judged.
    if (!protocol::lengthFieldMatches(frame)) {
        status = statusLengthError;
        answer.note = "LEN does not match the frame's length";
    } else if (!protocol::checksumHolds(frame)) {
        status = statusXorError;
        answer.note = "bad checksum";
    } else if (code != cmdSetId && code != cmdSetBaudrate && code != cmdRelaysOn && code != cmdRelaysOff &&
               code != cmdReadVersion && code != cmdReadState) {
        status = statusInvalidCommand;
        answer.note = "unknown command " + hexByte(code);
    } else if (len != kRequestDataLength) {
        status = statusLengthError;
        answer.note = "LEN is not 1";
    } else {
        // frame[4] is the data byte: LEN is known to be 1 here and to match the frame's length.
        status = execute(code, frame[4], answer);
    }

    if (status != statusOk) {
        answer.reply = reply(replyId, status);
        return answer;
    }
    switch (code) {
    case cmdReadVersion:
        answer.reply = reply(replyId, statusOk, state.version);
        break;
    case cmdReadState:
        answer.reply = reply(replyId, statusOk, encodeState(state.inputs, state.relays));
        break;
    default:
        answer.reply = reply(replyId, statusOk);
        break;
    }
    return answer;
}

// Changes state only on paths that return statusOk, so a refused parameter leaves the board as it
// was.
std::uint8_t Board::execute(std::uint8_t code, std::uint8_t data, Answer& answer)
{
    switch (code) {
    case cmdSetId:
        if (data > kHighestId) {
            answer.note = "ID " + std::to_string(data) + " out of range";
            return statusParameterError;
        }
        state.id = data;
        answer.note = "ID is now " + std::to_string(data);
        return statusOk;
    case cmdSetBaudrate:
        if (data >= kBaudRates.size()) {
            answer.note = "baud index " + std::to_string(data) + " out of range";
            return statusParameterError;
        }
        state.baudIndex = data;
        // Set only here, so it stays empty for other commands and for a refused index.
        answer.newBaudIndex = data;
        answer.note = "baud rate is now " + std::to_string(kBaudRates[data]);
        return statusOk;
    case cmdRelaysOn:
        // Only the four relay bits count; the upper bits are ignored.
        state.relays |= data & 0x0F;
        answer.note = "relays on " + hexByte(data & 0x0F);
        return statusOk;
    case cmdRelaysOff:
        // Clears the relays whose bits are set in data: with relays 0x0F and data 0x05, ~data &
        // 0x0F is 0x0A, and relays 1 and 3 stay on.
        state.relays &= ~data & 0x0F;
        answer.note = "relays off " + hexByte(data & 0x0F);
        return statusOk;
    case cmdReadVersion:
        answer.note = "version";
        return statusOk;
    case cmdReadState:
        answer.note = "state";
        return statusOk;
    // answer() has already turned away other codes.
    default:
        return statusInvalidCommand;
    }
}

}  // namespace kestrova::boardsim
