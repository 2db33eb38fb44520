#pragma once
// The protocol tests' Qt-side helpers (hex text, string lists) around the
// shared protocol rig.
#include "testing/hex_bytes.h"
#include "testing/protocol_rig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::protocol::test {

using testing::Bytes;
using testing::bytes;
using testing::hex;

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QStringList qs(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const auto& line : lines) out << QString::fromStdString(line);
    return out;
}

using testing::RecordingActiveLink;
using testing::RecordingConsoleView;

// "10011010": IN0..IN3 then RLY0..RLY3, 1 for a tick.
inline QString tickedBoxes(const RecordingConsoleView& view)
{
    QString out;
    for (bool ticked : view.stateBoxes) out += ticked ? u'1' : u'0';
    return out;
}

// The protocol core without a window, on the virtual clock.
using Console = testing::ProtocolRig;

}  // namespace kestrova::protocol::test
