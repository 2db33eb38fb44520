// Receive assembly: taking a chunk in on each link, and a whole reply from
// its chunks to the judgment at the assembly timer's tick.
#include "quiet_console.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

using kestrova::bench::ProtocolRig;

constexpr std::array<std::uint8_t, 8> kStateReply{0x68, 0x01, 0x00, 0x02, 0xF6, 0xFA, 0x0F, 0x16};

// The serial component's fetch, handing out the next chunk of a reply.
class ChunkSource : public kestrova::protocol::SerialReceiveSource {
public:
    explicit ChunkSource(int chunkSize) : size_(chunkSize) {}
    int ReadCommData(std::uint8_t*& data) override
    {
        const int n = std::min<int>(size_, static_cast<int>(kStateReply.size()) - at_);
        std::memcpy(chunk_.data(), kStateReply.data() + at_, static_cast<std::size_t>(n));
        at_ = (at_ + n) % static_cast<int>(kStateReply.size());
        data = chunk_.data();
        return n - 1;
    }

private:
    std::array<std::uint8_t, kStateReply.size()> chunk_{};
    int size_;
    int at_ = 0;
};

// The TCP connection with one whole reply waiting at every read event.
class WaitingReply : public kestrova::protocol::TcpReceiveSource {
public:
    int ReceiveLength() override { return static_cast<int>(kStateReply.size()); }
    int ReceiveBuf(std::uint8_t* buffer, int count) override
    {
        const int n = std::min<int>(count, static_cast<int>(kStateReply.size()));
        std::memcpy(buffer, kStateReply.data(), static_cast<std::size_t>(n));
        return n;
    }
};

// One serial chunk taken in (the assembly timer already runs), the buffer
// then emptied so it never fills.
void BM_SerialChunkTakenIn(benchmark::State& st)
{
    ProtocolRig rig;
    ChunkSource source(static_cast<int>(st.range(0)));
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
    WaitingReply socket;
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
    ChunkSource source(chunk);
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
    WaitingReply socket;
    for (auto _ : st) {
        rig.assembly.ClientSocket1Read(socket);
        rig.assembly.Timer2Timer();
        benchmark::DoNotOptimize(rig.view.status.data());
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TcpReplyToJudgment);

}  // namespace
