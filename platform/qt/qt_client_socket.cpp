#include "platform/qt/qt_client_socket.h"

#include "platform/qt/socket_readable.h"
#include "platform/socket_error.h"

#include <QMetaObject>
#include <QTimer>

namespace kestrova::platform {

namespace {
bool isValidPort(int port) { return port >= 1 && port <= 65535; }
}  // namespace

QtClientSocket::QtClientSocket(Platform& platform) : platform_(platform)
{
    // Low latency for the 7-byte frames: send each at once.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(&socket_, &QTcpSocket::connected, [this] {
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        resetProbe_.watch(socket_.socketDescriptor());
        platform_.guarded([this] {
            if (OnConnect) OnConnect(*this);
        });
    });
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
        platform_.guarded([this] {
            if (OnRead) OnRead(*this);
        });
    });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) { onError(e); });
    // However the connection ends (abort, an error, the peer), its descriptor
    // goes with it.
    QObject::connect(&socket_, &QTcpSocket::stateChanged, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState) resetProbe_.release();
    });
}

QtClientSocket::~QtClientSocket()
{
    socket_.disconnect();  // no notifications while the window goes away
    socket_.abort();
}

bool QtClientSocket::Active() const { return socket_.state() == QAbstractSocket::ConnectedState; }

void QtClientSocket::setActive(bool active)
{
    if (!active) {
        // Closes a connection without notifications; an attempt under way or a
        // socket the peer has closed is left as it is.
        if (Active()) socket_.abort();
        return;
    }
    if (Active()) return;
    socket_.abort();  // abandons an attempt under way
    if (!isValidPort(port_)) {
        // Reported like any failed connect, from the event loop as the others are.
        QTimer::singleShot(0, &socket_, [this] { raiseError(eeConnect, QAbstractSocket::ConnectionRefusedError); });
        return;
    }
    ++attempt_;
    insideConnect_ = true;
    socket_.connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_), QIODevice::ReadWrite,
                          QAbstractSocket::IPv4Protocol);
    insideConnect_ = false;
}

int QtClientSocket::SendBuf(const std::uint8_t* buffer, int count)
{
    if (!Active() || count <= 0) return 0;
    const qint64 written = socket_.write(reinterpret_cast<const char*>(buffer), count);
    if (written < 0) {
        raiseError(eeSend, socket_.error());
        socket_.abort();
        return 0;
    }
    socket_.flush();
    // A board on a short link often answers before the handler that sent the
    // request has returned. Qt serves a window's repaint before a socket's read
    // notification, so that reply would wait for the repaint of everything the
    // handler changed. A queued call runs ahead of the repaint (posted at low
    // priority) and takes in a reply that is already there.
    QMetaObject::invokeMethod(&socket_, [this] { takeInWaitingReply(); }, Qt::QueuedConnection);
    return static_cast<int>(written);
}

void QtClientSocket::takeInWaitingReply()
{
    if (!Active() || !socketReadableNow(socket_.socketDescriptor())) return;
    // Something is there, so this does not wait: Qt reads it and emits
    // readyRead (or ends the connection) as its read notification would.
    socket_.waitForReadyRead(0);
}

int QtClientSocket::ReceiveLength()
{
    if (socket_.state() != QAbstractSocket::ConnectedState) return 0;
    return static_cast<int>(std::min<qint64>(socket_.bytesAvailable(), INT32_MAX));
}

int QtClientSocket::ReceiveBuf(std::uint8_t* buffer, int count)
{
    if (count <= 0) return 0;
    const qint64 got = socket_.read(reinterpret_cast<char*>(buffer), count);
    return got < 0 ? 0 : static_cast<int>(got);
}

void QtClientSocket::onError(QAbstractSocket::SocketError error)
{
    // Qt reports a reset as RemoteHostClosedError too, like an orderly close.
    const bool reset = resetProbe_.wasReset();
    resetProbe_.release();
    TErrorEvent event = eeGeneral;
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        // An orderly close by the peer is no error: Active just turns false.
        // A reset is a connection closed with an error.
        if (!reset) return;
        event = eeDisconnect;
        break;
    case QAbstractSocket::HostNotFoundError: event = eeLookup; break;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
        event = socket_.state() == QAbstractSocket::ConnectedState ? eeDisconnect : eeConnect;
        break;
    default:
        event = socket_.state() == QAbstractSocket::ConnectedState ? eeReceive : eeConnect;
        break;
    }
    // An error seen while connecting ends the attempt whatever the handler does.
    if (insideConnect_) {
        // Qt refuses some attempts inside connectToHost itself (an IPv6 literal
        // on this IPv4 socket, no route to the host). Reported there, the error
        // would run inside the click that asked for the connection, before the
        // click has finished. It comes from the event loop instead, like every
        // other outcome of a connect, unless a newer attempt has begun by then.
        QTimer::singleShot(0, &socket_, [this, event, error, attempt = attempt_] {
            if (attempt == attempt_) raiseError(event, static_cast<int>(error));
        });
        return;
    }
    raiseError(event, static_cast<int>(error));
}

void QtClientSocket::raiseError(TErrorEvent event, int code)
{
    platform_.guarded([&] {
        int errorCode = code == 0 ? -1 : code;
        if (OnError) OnError(*this, event, errorCode);
        if (errorCode != 0)
            throw ESocketError("Socket error " + std::to_string(errorCode) + " on " + host_ + ":" +
                               std::to_string(port_));
    });
}

}  // namespace kestrova::platform
