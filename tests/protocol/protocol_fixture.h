#pragma once
// The protocol tests' helpers (hex text, table rows, the check boxes as text)
// around the shared protocol rig.
#include "testing/hex_bytes.h"
#include "testing/protocol_rig.h"
#include "testing/table_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::protocol::test {

using testing::Bytes;
using testing::bytes;
using testing::hex;
using testing::rowName;
using testing::TableRow;

using testing::RecordingActiveLink;
using testing::RecordingConsoleView;

// "10011010": IN0..IN3 then RLY0..RLY3, 1 for a tick.
inline std::string tickedBoxes(const RecordingConsoleView& view)
{
    std::string out;
    for (bool ticked : view.stateBoxes) out += ticked ? '1' : '0';
    return out;
}

// The protocol core without a window, on the virtual clock.
using Console = testing::ProtocolRig;

}  // namespace kestrova::protocol::test
