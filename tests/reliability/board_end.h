#pragma once
// The board's end of whichever link a test row picks: a pseudo-terminal behind
// "COM5" or a TCP peer on 127.0.0.1, with one way to connect the console to it,
// send to it and see what it sent.
#include "tcp_peer.h"
#include "testing/console_rig.h"
#include "testing/pty_pair.h"

#include <QElapsedTimer>
#include <QMetaType>

namespace kestrova::test {

enum class Link { Serial, Tcp };

class BoardEnd {
public:
    explicit BoardEnd(Link link) : link_(link) {}

    Link link() const { return link_; }
    bool ok() const { return link_ == Link::Serial ? pty_.ok() : peer_.listening(); }
    std::string deviceDirectory() const { return pty_.directory(); }

    // Opens the console's link to this end.
    template <typename C>
    bool connect(C& c)
    {
        if (link_ == Link::Serial) {
            c.openCom5();
            return c.serialOpen();
        }
        c.connectTo(peer_.port());
        return testing::waitUntil([&] { return c.tcpConnected(); }) && peer_.accept();
    }

    void send(const QByteArray& bytes) { link_ == Link::Serial ? void(pty_.send(bytes)) : peer_.send(bytes); }
    // Pushes on what the link has not taken yet; true when all is out.
    bool pump() { return link_ == Link::Serial ? pty_.pump() : peer_.pump(); }
    qsizetype unsent() { return link_ == Link::Serial ? pty_.unsent() : peer_.board().bytesToWrite(); }

    QByteArray sentSoFar() { return link_ == Link::Serial ? pty_.sentSoFar() : peer_.sentSoFar(); }
    void takeSent() { link_ == Link::Serial ? pty_.takeSent() : peer_.takeSent(); }

    // Bytes that have reached the console and wait to be taken in.
    template <typename C>
    int waitingAtConsole(C& c)
    {
        return link_ == Link::Serial ? int(c.comm.DataCount()) : c.socket.Socket().ReceiveLength();
    }

    // Waits until everything sent has been taken in by the console. A pseudo-
    // terminal holds more than the console's queue shows and moves it on only
    // as the console reads: so nothing may wait anywhere for a good while.
    // step() lets the console read (a real-time console reads on its own).
    template <typename C, typename Step>
    bool drain(C& c, Step step, int timeoutMs = 60000)
    {
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer clock;
        clock.start();
        while (quiet.elapsed() < kQuietMs) {
            if (clock.elapsed() > timeoutMs) return false;
            if (!pump() || waitingAtConsole(c) > 0) quiet.restart();
            step();
        }
        return true;
    }
    static constexpr int kQuietMs = 300;

    testing::PtyPair& pty() { return pty_; }
    TcpPeer& peer() { return peer_; }

private:
    Link link_;
    testing::PtyPair pty_;
    TcpPeer peer_;
};

}  // namespace kestrova::test

Q_DECLARE_METATYPE(kestrova::test::Link)
