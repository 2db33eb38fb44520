// The judgment of an assembled buffer (Process_serial_tcp_receive), per kind of
// buffer: a good "Read State" reply, an error status, a bad checksum, a text line.
#include "testing/protocol_rig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using ProtocolRig = kestrova::testing::QuietProtocolRig;

// The buffer and its count are set anew on each pass, so every judgment starts from the same
// received bytes; the small copy is part of the measured time. The pending command is set only
// once, before the loop.
void judge(benchmark::State& st, std::vector<std::uint8_t> buffer, std::uint8_t pending)
{
    ProtocolRig rig;
    rig.state.PendingCommand = pending;
    for (auto _ : st) {
        std::copy(buffer.begin(), buffer.end(), rig.state.RxBuffer.begin());
        rig.state.RxCount = static_cast<int>(buffer.size());
        rig.transactions.Process_serial_tcp_receive();
        benchmark::DoNotOptimize(rig.view.status.data());
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_JudgeReadStateReply(benchmark::State& st) { judge(st, {0x68, 0x01, 0x00, 0x02, 0xF6, 0xFA, 0x0F, 0x16}, 0xA7); }
BENCHMARK(BM_JudgeReadStateReply);

void BM_JudgeVersionReply(benchmark::State& st)
{
    std::vector<std::uint8_t> reply{0x68, 0x01, 0x00, 0x10, 'V', '2', '.', '2', '1'};
    // Four header bytes and the 0x10 = 16 data bytes LEN announces make 20; the text is padded
    // with zeros.
    reply.resize(20, 0);
    std::uint8_t sum = 0;
    // Starts at 1 because 0x68 is not part of the checksum. Here it comes to 0x58, and with 0x16
    // the reply is 22 bytes.
    for (std::size_t i = 1; i < reply.size(); ++i) sum ^= reply[i];
    reply.push_back(sum);
    reply.push_back(0x16);
    judge(st, reply, 0xA6);
}
BENCHMARK(BM_JudgeVersionReply);

void BM_JudgeErrorStatus(benchmark::State& st) { judge(st, {0x68, 0x01, 0x81, 0x00, 0x80, 0x16}, 0xA7); }
BENCHMARK(BM_JudgeErrorStatus);

// The good reply with its checksum 0x0F replaced by 0x00, so nothing else differs.
void BM_JudgeBadChecksum(benchmark::State& st) { judge(st, {0x68, 0x01, 0x00, 0x02, 0xF6, 0xFA, 0x00, 0x16}, 0xA7); }
BENCHMARK(BM_JudgeBadChecksum);

void BM_JudgeTextLine(benchmark::State& st) { judge(st, {'O', 'K', 0x0D, 0x0A}, 0xA7); }
BENCHMARK(BM_JudgeTextLine);

}  // namespace
