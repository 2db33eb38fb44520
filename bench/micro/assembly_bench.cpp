// Receive assembly: taking a chunk in on each link, and a whole reply from
// its chunks to the judgment at the assembly timer's tick.
#include "testing/protocol_rig.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

using ProtocolRig = kestrova::testing::QuietProtocolRig;
using kestrova::testing::RepeatingSerialReply;
using kestrova::testing::RepeatingTcpReply;

constexpr std::array<std::uint8_t, 8> kStateReply{0x68, 0x01, 0x00, 0x02, 0xF6, 0xFA, 0x0F, 0x16};

// One serial chunk taken in (the assembly timer already runs), the buffer
// then emptied so it never fills.
void BM_SerialChunkTakenIn(benchmark::State& st)
{
    ProtocolRig rig;
    RepeatingSerialReply source(kStateReply, static_cast<int>(st.range(0)));
    for (auto _ : st) {
        rig.assembly.Comm1ReceiveData(source);
        if (rig.state.RxCount > 250) rig.state.RxCount = 0;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SerialChunkTakenIn)->Arg(1)->Arg(3)->Arg(8);

void BM_TcpReadTakenIn(benchmark::State& st)
{
    ProtocolRig rig;
    RepeatingTcpReply socket(kStateReply);
    for (auto _ : st) rig.assembly.ClientSocket1Read(socket);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TcpReadTakenIn);

// A whole "Read State" reply on the serial path: its chunks, then the tick
// that judges it and sets "Read ok!".
void BM_SerialReplyChunksToJudgment(benchmark::State& st)
{
    ProtocolRig rig;
    rig.state.PendingCommand = 0xA7;
    const int chunk = static_cast<int>(st.range(0));
    RepeatingSerialReply source(kStateReply, chunk);
    const int chunks = (static_cast<int>(kStateReply.size()) + chunk - 1) / chunk;
    for (auto _ : st) {
        for (int i = 0; i < chunks; ++i) rig.assembly.Comm1ReceiveData(source);
        rig.assembly.Timer2Timer();
        benchmark::DoNotOptimize(rig.view.status.data());
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SerialReplyChunksToJudgment)->Arg(3)->Arg(8);

void BM_TcpReplyToJudgment(benchmark::State& st)
{
    ProtocolRig rig;
    rig.state.PendingCommand = 0xA7;
    RepeatingTcpReply socket(kStateReply);
    for (auto _ : st) {
        rig.assembly.ClientSocket1Read(socket);
        rig.assembly.Timer2Timer();
        benchmark::DoNotOptimize(rig.view.status.data());
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TcpReplyToJudgment);

}  // namespace
