#pragma once
// The board's end of a TCP link on 127.0.0.1: a listening server that takes
// one connection at a time and can answer, close in order (FIN) or reset (RST).
#include "testing/event_loop_waits.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <sys/socket.h>

namespace kestrova::test {

class TcpPeer {
public:
    TcpPeer() { server_.listen(QHostAddress::LocalHost, 0); }

    bool listening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }

    // Takes the next connection; false when none comes in time.
    bool accept()
    {
        if (!testing::waitUntil([this] { return server_.hasPendingConnections(); })) return false;
        board_.reset(server_.nextPendingConnection());
        return board_ != nullptr;
    }
    QTcpSocket& board() { return *board_; }

    // Waits until count bytes have come from the console; returns them.
    QByteArray receive(qsizetype count)
    {
        testing::waitUntil([&] { return sentSoFar().size() >= count; });
        QByteArray got = received_.left(count);
        received_.remove(0, got.size());
        return got;
    }
    // Everything the console has sent so far and not yet taken.
    QByteArray sentSoFar()
    {
        if (board_) received_ += board_->readAll();
        return received_;
    }
    // Drops everything the console has sent so far.
    void takeSent()
    {
        sentSoFar();
        received_.clear();
    }

    void send(const QByteArray& bytes)
    {
        board_->write(bytes);
        board_->flush();
    }
    // True when all that was sent has left for the console.
    bool pump()
    {
        if (!board_) return true;
        board_->flush();
        return board_->bytesToWrite() == 0;
    }

    // FIN: the orderly close.
    void close() { board_->disconnectFromHost(); }

    // RST: with lingering on and a time of 0 the system resets the connection
    // at close instead of ending it in order.
    void reset()
    {
        const linger now{1, 0};
        ::setsockopt(int(board_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        board_->abort();
    }

    // Drops the connection without a word (the console closed it).
    void forget() { board_.reset(); }

private:
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> board_;
    QByteArray received_;
};

}  // namespace kestrova::test
