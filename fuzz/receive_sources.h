#pragma once
// The two links' receive sides for the harnesses. The serial source lends each
// chunk as a heap array of exactly its size, so ASan reports any read past it;
// the TCP source refuses a read into RxBuffer that would run past its end.
#include "fuzz_check.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_assembly.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kestrova::fuzz {

class ExactSizeSerialSource : public protocol::SerialReceiveSource {
public:
    void queue(std::span<const std::uint8_t> bytes) { queued_.insert(queued_.end(), bytes.begin(), bytes.end()); }
    void queue(std::size_t count, std::uint8_t fill) { queued_.resize(queued_.size() + count, fill); }

    int ReadCommData(std::uint8_t*& data) override
    {
        // The array of the previous read is released: the protocol may not keep it.
        lent_ = std::make_unique<std::uint8_t[]>(queued_.size());
        std::copy(queued_.begin(), queued_.end(), lent_.get());
        data = lent_.get();
        const int high = static_cast<int>(queued_.size()) - 1;
        queued_.clear();
        return high;
    }

private:
    std::vector<std::uint8_t> queued_;
    std::unique_ptr<std::uint8_t[]> lent_;
};

class QueuedTcpSource : public protocol::TcpReceiveSource {
public:
    explicit QueuedTcpSource(const protocol::ProtocolState& state) : rxBuffer_(state.RxBuffer) {}

    void arrive(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void arrive(std::size_t count, std::uint8_t fill) { bytes_.resize(bytes_.size() + count, fill); }

    // The bytes not yet read, oldest first.
    std::span<const std::uint8_t> waiting() const { return std::span(bytes_).subspan(head_); }

    int ReceiveLength() override { return static_cast<int>(waiting().size()); }

    int ReceiveBuf(std::uint8_t* buffer, int count) override
    {
        FUZZ_CHECK(count >= 0, "ReceiveBuf with a negative count");
        const auto* begin = rxBuffer_.data();
        const auto* end = begin + rxBuffer_.size();
        if (buffer >= begin && buffer < end)
            FUZZ_CHECK(count <= end - buffer, "ReceiveBuf would write past the end of RxBuffer");
        const std::size_t n = std::min(static_cast<std::size_t>(count), waiting().size());
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(head_), n, buffer);
        head_ += n;
        if (head_ == bytes_.size()) {
            bytes_.clear();
            head_ = 0;
        }
        return static_cast<int>(n);
    }

private:
    const std::array<std::uint8_t, protocol::kRxBufferSize>& rxBuffer_;
    std::vector<std::uint8_t> bytes_;
    std::size_t head_ = 0;
};

}  // namespace kestrova::fuzz
