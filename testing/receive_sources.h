#pragma once
// The two links' receive sides as the protocol's assembly sees them.
//
// QueuedSerialSource and QueuedTcpSource hand out what a test queued. The
// serial one lends each chunk as a heap array of exactly its size, released at
// the next read, so AddressSanitizer reports any read past it or any use of
// an old one; the TCP one ends the run when a read into RxBuffer would run past
// its end.
//
// RepeatingSerialReply and RepeatingTcpReply hand out one reply again and
// again without allocating, for loops that measure the assembly.
#include "protocol/protocol_state.h"
#include "protocol/receive_assembly.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace kestrova::testing {

class QueuedSerialSource : public protocol::SerialReceiveSource {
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
        if (count < 0) misuse("ReceiveBuf with a negative count");
        const auto* begin = rxBuffer_.data();
        const auto* end = begin + rxBuffer_.size();
        if (buffer >= begin && buffer < end && count > end - buffer)
            misuse("ReceiveBuf would write past the end of RxBuffer");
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
    // A read no connection would allow ends the run like a crash (a fuzzer
    // keeps the input, a test fails with the message).
    [[noreturn]] static void misuse(const char* what)
    {
        std::fprintf(stderr, "QueuedTcpSource: %s\n", what);
        std::abort();
    }

    const std::array<std::uint8_t, protocol::kRxBufferSize>& rxBuffer_;
    std::vector<std::uint8_t> bytes_;
    std::size_t head_ = 0;
};

// The serial component's fetch handing out the next chunk of one reply, from
// its start again once it is all out. The reply's length is fixed when it is
// compiled, as a benchmark's reply is.
template <std::size_t N>
class RepeatingSerialReply : public protocol::SerialReceiveSource {
public:
    RepeatingSerialReply(const std::array<std::uint8_t, N>& reply, int chunkSize) : reply_(reply), size_(chunkSize) {}

    int ReadCommData(std::uint8_t*& data) override
    {
        const int n = std::min<int>(size_, static_cast<int>(N) - at_);
        std::memcpy(chunk_.data(), reply_.data() + at_, static_cast<std::size_t>(n));
        at_ = (at_ + n) % static_cast<int>(N);
        data = chunk_.data();
        return n - 1;
    }

private:
    std::array<std::uint8_t, N> reply_;
    std::array<std::uint8_t, N> chunk_{};
    int size_;
    int at_ = 0;
};

// The TCP connection with one whole reply waiting at every read event.
template <std::size_t N>
class RepeatingTcpReply : public protocol::TcpReceiveSource {
public:
    explicit RepeatingTcpReply(const std::array<std::uint8_t, N>& reply) : reply_(reply) {}

    int ReceiveLength() override { return static_cast<int>(N); }
    int ReceiveBuf(std::uint8_t* buffer, int count) override
    {
        const int n = std::min<int>(count, static_cast<int>(N));
        std::memcpy(buffer, reply_.data(), static_cast<std::size_t>(n));
        return n;
    }

private:
    std::array<std::uint8_t, N> reply_;
};

}  // namespace kestrova::testing
