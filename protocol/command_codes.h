#pragma once
// The codes of the board's frames: the command of a request, the status of a reply.
#include <cstdint>

namespace kestrova::protocol {

enum CommandCode : std::uint8_t {
    cmdSetId = 0xA0,
    cmdSetBaudrate = 0xA1,
    cmdRelaysOn = 0xA2,
    cmdRelaysOff = 0xA3,
    cmdReadVersion = 0xA6,
    cmdReadState = 0xA7,
};

enum ReplyStatus : std::uint8_t {
    statusOk = 0x00,
    statusLengthError = 0x80,
    statusXorError = 0x81,
    statusInvalidCommand = 0x82,
    statusParameterError = 0x83,
};

}  // namespace kestrova::protocol
