#pragma once
// TComm on the virtual clock over the scripted driver, with every event it
// raises written down in order.
#include "links/comm/tcomm.h"
#include "testing/fake_serial_device.h"
#include "testing/hex_bytes.h"
#include "testing/sim_platform.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrova::test {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using Fake = testing::FakeSerialDeviceLayer;
using Call = Fake::Call;

// "0x30": how the events and the driver calls show a word.
inline std::string hexWord(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

struct CommRig {
    testing::SimPlatform sim;
    Fake fake;
    links::TComm comm{sim, fake};
    Lines events;  // "data", "modem 0x30", "error 0x8"

    CommRig()
    {
        comm.OnReceiveData = [this](links::TComm&) { events.push_back("data"); };
        comm.OnModemStateChange = [this](links::TComm&, std::uint32_t e) { events.push_back("modem " + hexWord(e)); };
        comm.OnReceiveError = [this](links::TComm&, std::uint32_t e) { events.push_back("error " + hexWord(e)); };
    }

    // Opens the port and forgets the calls the open made.
    void open()
    {
        comm.setPortOpen(true);
        fake.calls.clear();
    }

    void ticks(int count) { sim.advance(count * links::TComm::kPollIntervalMs); }

    // The bytes ReadCommData hands out, or nothing when it returns -1.
    Bytes read()
    {
        std::uint8_t* data = nullptr;
        const int high = comm.ReadCommData(data);
        return high < 0 ? Bytes{} : Bytes(data, data + high + 1);
    }

    // The driver calls made so far, one short line each: "open COM10",
    // "setup 4096 4096", "purge 0xf", "get state", "set state", "write 68",
    // "read 3", "clear error", "modem status", "escape 5", "close".
    Lines driverCalls() const
    {
        Lines lines;
        for (const auto& c : fake.calls) lines.push_back(describe(c));
        return lines;
    }

    static std::string describe(const Fake::Record& c)
    {
        switch (c.call) {
        case Call::Open: return "open " + c.name;
        case Call::SetupQueues: return "setup " + std::to_string(c.arg) + " " + std::to_string(c.arg2);
        case Call::Purge: return "purge " + hexWord(c.arg);
        case Call::GetLineSettings: return "get state";
        case Call::SetLineSettings: return "set state";
        case Call::Write: return "write " + testing::hex(c.bytes.data(), c.bytes.size());
        case Call::Read: return "read " + std::to_string(c.arg);
        case Call::ClearError: return "clear error";
        case Call::ModemStatus: return "modem status";
        case Call::Escape: return "escape " + std::to_string(c.arg);
        case Call::Close: return "close";
        }
        return "?";
    }
};

}  // namespace kestrova::test
