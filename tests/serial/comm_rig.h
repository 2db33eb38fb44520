#pragma once
// TComm on the virtual clock over the scripted driver, with every event it
// raises written down in order.
#include "links/comm/tcomm.h"
#include "testing/fake_serial_device.h"
#include "testing/sim_platform.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestrova::test {

using Bytes = std::vector<std::uint8_t>;
using Fake = testing::FakeSerialDeviceLayer;
using Call = Fake::Call;

struct CommRig {
    testing::SimPlatform sim;
    Fake fake;
    links::TComm comm{sim, fake};
    QStringList events;  // "data", "modem 0x30", "error 0x8"

    CommRig()
    {
        comm.OnReceiveData = [this](links::TComm&) { events << "data"; };
        comm.OnModemStateChange = [this](links::TComm&, std::uint32_t e) { events << "modem 0x" + QString::number(e, 16); };
        comm.OnReceiveError = [this](links::TComm&, std::uint32_t e) { events << "error 0x" + QString::number(e, 16); };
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
    QStringList driverCalls() const
    {
        QStringList lines;
        for (const auto& c : fake.calls) lines << describe(c);
        return lines;
    }

    static QString describe(const Fake::Record& c)
    {
        switch (c.call) {
        case Call::Open: return "open " + QString::fromStdString(c.name);
        case Call::SetupQueues: return QString("setup %1 %2").arg(c.arg).arg(c.arg2);
        case Call::Purge: return "purge 0x" + QString::number(c.arg, 16);
        case Call::GetLineSettings: return "get state";
        case Call::SetLineSettings: return "set state";
        case Call::Write: {
            QString line = "write";
            for (auto b : c.bytes) line += QString(" %1").arg(b, 2, 16, QChar('0')).toUpper();
            return line;
        }
        case Call::Read: return QString("read %1").arg(c.arg);
        case Call::ClearError: return "clear error";
        case Call::ModemStatus: return "modem status";
        case Call::Escape: return QString("escape %1").arg(c.arg);
        case Call::Close: return "close";
        }
        return "?";
    }
};

}  // namespace kestrova::test
