#pragma once
// TClientSocket on the system's own sockets (platform/socket), driven by Qt
// Core's event loop: socket notifiers watch the connection, a timer limits a
// connect, and a host name is looked up on a thread of its own. Every outcome
// of a connect comes from the event loop; each notification runs as a guarded
// handler on the UI thread.
#include "platform/client_socket.h"
#include "platform/platform.h"
#include "platform/qt/background_host_lookup.h"
#include "platform/socket/socket_calls.h"
#include "platform/socket/socket_error_codes.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::platform {

class EventLoopClientSocket : public TClientSocket, private TClientWinSocket {
public:
    // How long one address may take to answer a connect.
    static constexpr int kConnectTimeoutMs = 30000;

    // resolver: how a host name is looked up (the system's resolver unless a
    // test gives its own).
    explicit EventLoopClientSocket(Platform& platform, BackgroundHostLookup::Resolver resolver = {});
    ~EventLoopClientSocket() override;
    EventLoopClientSocket(const EventLoopClientSocket&) = delete;
    EventLoopClientSocket& operator=(const EventLoopClientSocket&) = delete;

    std::string Host() const override { return host_; }
    void setHost(const std::string& host) override { host_ = host; }
    int Port() const override { return port_; }
    void setPort(int port) override { port_ = port; }
    bool Active() const override { return state_ == State::Connected; }
    void setActive(bool active) override;
    TClientWinSocket& Socket() override { return *this; }

private:
    enum class State { Unconnected, LookingUp, Connecting, Connected };

    int SendBuf(const std::uint8_t* buffer, int count) override;
    int ReceiveLength() override;
    int ReceiveBuf(std::uint8_t* buffer, int count) override;

    // Runs call from the event loop, unless a newer attempt has begun by then.
    void post(std::function<void()> call);
    void connectToNextAddress();
    void onConnected();
    void onWritable();
    void onReadable();
    void onConnectTimeout();
    // Sends what waits; false when the connection ended doing so.
    bool sendWaiting();
    void takeInWaitingReply();
    void peerClosed(bool reset);
    // The connection ended with an error: by the event its code calls for, or by event.
    void connectionFailed(sockets::SocketErrorCode code);
    void connectionFailed(sockets::SocketErrorCode code, TErrorEvent event);
    void attemptFailed(sockets::SocketErrorCode code);
    void becomeUnconnected();
    void watchWrites(bool on);
    // Closes the system's socket and stops watching it; the state is the caller's.
    void releaseSocket();
    void raiseError(TErrorEvent event, int code);

    Platform& platform_;
    QObject context_;  // owns the notifiers; queued calls die with it
    QTimer connectTimer_;
    BackgroundHostLookup lookup_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    sockets::Socket socket_ = sockets::kNoSocket;
    State state_ = State::Unconnected;
    std::vector<std::uint32_t> addresses_;  // the looked-up addresses not tried yet
    sockets::SocketErrorCode lastError_ = sockets::kUnknownSocketError;
    std::vector<std::uint8_t> input_;   // received, not yet read
    std::vector<std::uint8_t> output_;  // taken by SendBuf, not yet sent
    std::string host_;
    int port_ = 0;
    unsigned attempt_ = 0;  // counts the connect attempts started
};

}  // namespace kestrova::platform
