/*
 * Translates between the layer's LineSettings and a termios value in both directions, without
 * touching a device. Setting runs through small lookups that each say whether termios has a
 * counterpart, and one refusal ends the call before anything is changed. The new value is built in
 * a copy and handed back only when complete. Reading back decodes the same bits, so a record can
 * come back altered where termios folds two choices into one.
 */
#include "platform/serial/termios_line_settings.h"

namespace kestrova::platform {

namespace {

struct SpeedEntry {
    std::uint32_t bitsPerSecond;
    speed_t speed;
};

// The speeds termios names. 14400 and 56000 are not among them: a port asked
// for either refuses the settings.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300}, {600, B600},
    {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Matches exactly and never rounds to a near speed: 19200 gives B19200, while 19201 leaves speed
// alone and returns false.
bool speedFor(std::uint32_t bitsPerSecond, speed_t& speed)
{
    for (const auto& e : kSpeeds)
        if (e.bitsPerSecond == bitsPerSecond) {
            speed = e.speed;
            return true;
        }
    return false;
}

// 0 marks a speed outside the table. speedFor refuses 0, so such a record cannot be applied again
// as it stands.
std::uint32_t bitsPerSecondOf(speed_t speed)
{
    for (const auto& e : kSpeeds)
        if (e.speed == speed) return e.bitsPerSecond;
    return 0;
}

bool sizeFlagFor(std::uint8_t byteSize, tcflag_t& flag)
{
    switch (byteSize) {
    case 5: flag = CS5; return true;
    case 6: flag = CS6; return true;
    case 7: flag = CS7; return true;
    case 8: flag = CS8; return true;
    default: return false;
    }
}

std::uint8_t byteSizeOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// Mark and space parity are "stick" parity, which not every system offers.
#if defined(CMSPAR)
constexpr tcflag_t kStickParity = CMSPAR;
#else
constexpr tcflag_t kStickParity = 0;
#endif

bool parityFlagsFor(std::uint8_t parity, tcflag_t& flags)
{
    switch (parity) {
    case kParityNone: flags = 0; return true;
    case kParityOdd: flags = PARENB | PARODD; return true;
    case kParityEven: flags = PARENB; return true;
    // With kStickParity at 0 these flags would mean plain odd parity, so the result is false and
    // applyLineSettings drops them.
    case kParityMark: flags = PARENB | PARODD | kStickParity; return kStickParity != 0;
    case kParitySpace: flags = PARENB | kStickParity; return kStickParity != 0;
    default: return false;
    }
}

std::uint8_t parityOf(tcflag_t cflag)
{
    if (!(cflag & PARENB)) return kParityNone;
    // Stick parity is tested first because PARODD alone cannot tell mark from odd, or space from
    // even.
    if (kStickParity != 0 && (cflag & kStickParity)) return (cflag & PARODD) ? kParityMark : kParitySpace;
    return (cflag & PARODD) ? kParityOdd : kParityEven;
}

}  // namespace

const tcflag_t kTermiosDecidedCflags = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | kStickParity;

bool applyLineSettings(const LineSettings& settings, termios& t)
{
    speed_t speed{};
    tcflag_t size = 0;
    tcflag_t parity = 0;
    if (!speedFor(settings.baudRate, speed) || !sizeFlagFor(settings.byteSize, size) ||
        !parityFlagsFor(settings.parity, parity))
        return false;
    // One and a half stop bits exist only with 5-bit bytes; CSTOPB gives them there.
    if (settings.stopBits > kStopBitsTwo || (settings.stopBits == kStopBitsOneAndHalf && settings.byteSize != 5))
        return false;

    termios n = t;
    // Raw bytes both ways: no line editing, echo, signals or character mapping.
    n.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IGNPAR);
    n.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    n.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The old size, parity, stop and flow bits must go before new ones are OR-ed in, or CS7 over a
    // leftover CS8 would still read as CS8.
    n.c_cflag &= ~kTermiosDecidedCflags;
    // CLOCAL: a dropped carrier must not hang the port up under us.
    n.c_cflag |= CREAD | CLOCAL | size | parity;
    if (settings.stopBits != kStopBitsOne) n.c_cflag |= CSTOPB;
    // The RTS field is compared whole: toggle (0x3000) contains the handshake bit (0x2000) but
    // must not turn CRTSCTS on.
    if ((settings.flags & kLineRtsControlMask) == kLineRtsControlHandshake || (settings.flags & kLineOutxCtsFlow))
        n.c_cflag |= CRTSCTS;
    if (settings.flags & kLineParityCheck) n.c_iflag |= INPCK;
    if (settings.flags & kLineOutX) n.c_iflag |= IXON;
    if (settings.flags & kLineInX) n.c_iflag |= IXOFF;
    // A zero character means "not given" and keeps the one t already holds.
    if (settings.xonChar != 0) n.c_cc[VSTART] = static_cast<cc_t>(settings.xonChar);
    if (settings.xoffChar != 0) n.c_cc[VSTOP] = static_cast<cc_t>(settings.xoffChar);
    // With both at 0 a non-canonical read returns at once, even with nothing queued.
    n.c_cc[VMIN] = 0;
    n.c_cc[VTIME] = 0;
    if (::cfsetispeed(&n, speed) != 0 || ::cfsetospeed(&n, speed) != 0) return false;
    t = n;
    return true;
}

LineSettings lineSettingsOf(const termios& t)
{
    LineSettings s;
    s.baudRate = bitsPerSecondOf(::cfgetospeed(&t));
    s.flags = kLineBinary;
    if (t.c_iflag & INPCK) s.flags |= kLineParityCheck;
    // One bit stands for both directions, so flags of 0x0004 (CTS flow alone) read back as 0x2005,
    // with the binary bit added.
    if (t.c_cflag & CRTSCTS) s.flags |= kLineOutxCtsFlow | kLineRtsControlHandshake;
    if (t.c_iflag & IXON) s.flags |= kLineOutX;
    if (t.c_iflag & IXOFF) s.flags |= kLineInX;
    s.byteSize = byteSizeOf(t.c_cflag);
    s.parity = parityOf(t.c_cflag);
    // CSTOPB depends on the byte size: two stop bits set with 5-bit bytes read back as one and a
    // half.
    if (t.c_cflag & CSTOPB) s.stopBits = s.byteSize == 5 ? kStopBitsOneAndHalf : kStopBitsTwo;
    s.xonChar = static_cast<char>(t.c_cc[VSTART]);
    s.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return s;
}

}  // namespace kestrova::platform
