#pragma once
// A TClientSocket for tests: the test plays the network. Attempts, sends and
// closes are recorded; connect outcomes, received bytes, errors and a peer
// close are delivered when the test says so, as guarded notifications.
#include "platform/client_socket.h"
#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::testing {

// The doubles stand in for the host's services and speak their types.
using namespace platform;

class FakeClientSocket : public TClientSocket, private TClientWinSocket {
public:
    explicit FakeClientSocket(Platform& platform) : platform_(platform) {}

    std::string Host() const override { return host_; }
    void setHost(const std::string& host) override { host_ = host; }
    int Port() const override { return port_; }
    void setPort(int port) override { port_ = port; }
    bool Active() const override { return connected_; }
    void setActive(bool active) override;
    TClientWinSocket& Socket() override { return *this; }

    // The network's side.
    void acceptConnection();                  // the pending attempt succeeds
    void failWith(TErrorEvent event);         // an error notification (ends an attempt / a connection)
    void receive(const std::vector<std::uint8_t>& bytes, bool notify = true);
    void peerClose();                         // orderly close: no notification
    bool failNextSend = false;
    // While set, a send raises an exception with this message (a failure
    // that escapes the sending handler) and sends nothing.
    std::optional<std::string> throwOnSend;

    // What the console did.
    int attempts = 0;
    bool attemptPending = false;
    std::string attemptHost;
    int attemptPort = 0;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::uint8_t> waiting;

private:
    int SendBuf(const std::uint8_t* buffer, int count) override;
    int ReceiveLength() override { return connected_ ? static_cast<int>(waiting.size()) : 0; }
    int ReceiveBuf(std::uint8_t* buffer, int count) override;
    void raiseError(TErrorEvent event);

    Platform& platform_;
    std::string host_;
    int port_ = 0;
    bool connected_ = false;
};

}  // namespace kestrova::testing
