// The frame codec: building a request, the five rules of a reply, the two hex forms.
#include "protocol/frame_codec.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

using namespace kestrova::protocol;

// LEN is 2, so the frame is 2 + 6 = 8 bytes. The checksum is the XOR of the bytes between 0x68 and
// itself: 01 ^ 00 ^ 02 ^ F6 ^ FA = 0F.
constexpr std::array<std::uint8_t, 8> kStateReply{0x68, 0x01, 0x00, 0x02, 0xF6, 0xFA, 0x0F, 0x16};

void BM_BuildRequestFrame(benchmark::State& st)
{
    const std::array<std::uint8_t, 1> data{0x00};
    for (auto _ : st) benchmark::DoNotOptimize(buildFrame(0x01, 0xA7, data));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BuildRequestFrame);

void BM_CompleteFrameInPlace(benchmark::State& st)
{
    // The zeros at 0, 5 and 6 stand where a request has 0x68, its checksum and 0x16; the 5 passed
    // below is the checksum's index.
    std::array<std::uint8_t, 7> frame{0, 0x01, 0xA7, 0x01, 0x00, 0, 0};
    for (auto _ : st) {
        completeFrame(frame, 5);
        benchmark::DoNotOptimize(frame);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CompleteFrameInPlace);

void BM_WellFormedReply(benchmark::State& st)
{
    auto reply = kStateReply;
    for (auto _ : st) {
        // Handing out the pointer makes the compiler assume the bytes may have changed, so the
        // check is not worked out once and reused.
        benchmark::DoNotOptimize(reply.data());
        benchmark::DoNotOptimize(isWellFormedReply(reply));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_WellFormedReply);

void BM_HexTextOfReply(benchmark::State& st)
{
    for (auto _ : st) benchmark::DoNotOptimize(hexText(kStateReply));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_HexTextOfReply);

void BM_HexDumpOfFullBuffer(benchmark::State& st)
{
    std::array<std::uint8_t, 299> bytes{};
    // The cast wraps after 255, so the dump covers every byte value and then 0 to 42 again.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    for (auto _ : st) benchmark::DoNotOptimize(hexDump(bytes));
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_HexDumpOfFullBuffer);

}  // namespace
