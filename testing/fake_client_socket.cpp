/*
 * Plays a client socket with no network behind it. Activating it only records an attempt; the
 * connection opens when the test calls acceptConnection. Received bytes join one queue that
 * ReceiveBuf empties from the front, while each send is kept as its own chunk.
 */
#include "testing/fake_client_socket.h"

#include "platform/exception.h"
#include "platform/socket_error.h"

#include <algorithm>

namespace kestrova::testing {

void FakeClientSocket::setActive(bool active)
{
    if (!active) {
        connected_ = false;
        return;
    }
    if (connected_) return;
    ++attempts;
    attemptPending = true;
    attemptHost = host_;
    attemptPort = port_;
}

void FakeClientSocket::acceptConnection()
{
    attemptPending = false;
    connected_ = true;
    platform_.guarded([this] {
        if (OnConnect) OnConnect(*this);
    });
}

void FakeClientSocket::failWith(TErrorEvent event)
{
    attemptPending = false;
    connected_ = false;
    raiseError(event);
}

void FakeClientSocket::raiseError(TErrorEvent event)
{
    platform_.guarded([&] {
        int code = 10061;
        // ESocketError follows unless the handler has zeroed the code; with no handler it stays
        // 10061 and throws.
        if (OnError) OnError(*this, event, code);
        if (code != 0) throw ESocketError("Socket error " + std::to_string(code));
    });
}

void FakeClientSocket::receive(const std::vector<std::uint8_t>& bytes, bool notify)
{
    waiting.insert(waiting.end(), bytes.begin(), bytes.end());
    if (notify)
        platform_.guarded([this] {
            if (OnRead) OnRead(*this);
        });
}

void FakeClientSocket::peerClose()
{
    connected_ = false;
    waiting.clear();
}

int FakeClientSocket::SendBuf(const std::uint8_t* buffer, int count)
{
    if (!connected_) return 0;
    // Tested before failNextSend, so with both set the exception wins and failNextSend stays
    // armed.
    if (throwOnSend) throw platform::Exception(*throwOnSend);
    if (failNextSend) {
        failNextSend = false;
        raiseError(eeSend);
        connected_ = false;
        return 0;
    }
    sent.emplace_back(buffer, buffer + count);
    return count;
}

int FakeClientSocket::ReceiveBuf(std::uint8_t* buffer, int count)
{
    // Bytes beyond count stay queued: with 10 waiting and count 4, 6 remain.
    const int n = std::min(count, static_cast<int>(waiting.size()));
    std::copy_n(waiting.begin(), n, buffer);
    waiting.erase(waiting.begin(), waiting.begin() + n);
    return n;
}

}  // namespace kestrova::testing
