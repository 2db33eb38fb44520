#pragma once
// TClientSocket on QTcpSocket. Qt's signals arrive through the UI thread's
// event loop; each notification runs as a guarded handler.
#include "platform/client_socket.h"
#include "platform/platform.h"
#include "platform/qt/connection_reset_probe.h"

#include <QTcpSocket>

namespace kestrova::platform {

class QtClientSocket : public TClientSocket, private TClientWinSocket {
public:
    explicit QtClientSocket(Platform& platform);
    ~QtClientSocket() override;

    std::string Host() const override { return host_; }
    void setHost(const std::string& host) override { host_ = host; }
    int Port() const override { return port_; }
    void setPort(int port) override { port_ = port; }
    bool Active() const override;
    void setActive(bool active) override;
    TClientWinSocket& Socket() override { return *this; }

private:
    int SendBuf(const std::uint8_t* buffer, int count) override;
    int ReceiveLength() override;
    int ReceiveBuf(std::uint8_t* buffer, int count) override;

    void takeInWaitingReply();
    void onError(QAbstractSocket::SocketError error);
    void raiseError(TErrorEvent event, int code);

    Platform& platform_;
    QTcpSocket socket_;
    ConnectionResetProbe resetProbe_;
    std::string host_;
    int port_ = 0;
    unsigned attempt_ = 0;        // counts the connect attempts started
    bool insideConnect_ = false;  // true while connectToHost runs
};

}  // namespace kestrova::platform
