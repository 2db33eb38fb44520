#include "platform/qt/event_loop_client_socket.h"

#include "platform/socket/connection_reset_probe.h"
#include "platform/socket/host_lookup.h"
#include "platform/socket_error.h"

#include <QMetaObject>

#include <algorithm>
#include <climits>
#include <cstring>

namespace kestrova::platform {

namespace {

bool isValidPort(int port) { return port >= 1 && port <= 65535; }

// A receive takes at least this much, so a notification with nothing counted
// yet (the end of the connection) still reads.
constexpr std::size_t kMinimumReceive = 4096;

}  // namespace

EventLoopClientSocket::EventLoopClientSocket(Platform& platform, BackgroundHostLookup::Resolver resolver)
    : platform_(platform), lookup_(std::move(resolver))
{
    connectTimer_.setSingleShot(true);
    QObject::connect(&connectTimer_, &QTimer::timeout, &context_, [this] { onConnectTimeout(); });
}

EventLoopClientSocket::~EventLoopClientSocket()
{
    // No notifications while the window goes away: the lookup's result and
    // every queued call are dropped, the socket closed unwatched.
    lookup_.abandon();
    connectTimer_.stop();
    releaseSocket();
}

void EventLoopClientSocket::setActive(bool active)
{
    if (!active) {
        // Closes a connection without notifications; an attempt under way or a
        // socket the peer has closed is left as it is.
        if (Active()) {
            releaseSocket();
            becomeUnconnected();
        }
        return;
    }
    if (Active()) return;
    // Abandons an attempt under way: its lookup, its socket, its queued outcome.
    ++attempt_;
    lookup_.abandon();
    connectTimer_.stop();
    releaseSocket();
    addresses_.clear();
    input_.clear();
    lastError_ = sockets::kUnknownSocketError;
    state_ = State::LookingUp;

    if (!isValidPort(port_)) {
        // Reported like any failed connect.
        post([this] { attemptFailed(sockets::kConnectionRefused); });
        return;
    }
    if (const int error = sockets::startUp(); error != 0) {
        post([this, error] { attemptFailed(sockets::codeForOpenFailure(error)); });
        return;
    }
    if (std::uint32_t address = 0; sockets::parseIPv4(host_, address)) {
        post([this, address] {
            addresses_.assign(1, address);
            connectToNextAddress();
        });
        return;
    }
    lookup_.start(host_, [this, attempt = attempt_](std::vector<std::uint32_t> addresses, int) {
        if (attempt != attempt_) return;
        if (addresses.empty()) {
            attemptFailed(sockets::kHostNotFound);
            return;
        }
        addresses_ = std::move(addresses);
        connectToNextAddress();
    });
}

void EventLoopClientSocket::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        &context_,
        [this, call = std::move(call), attempt = attempt_] {
            if (attempt == attempt_) call();
        },
        Qt::QueuedConnection);
}

void EventLoopClientSocket::connectToNextAddress()
{
    // Each address in turn, as the resolver gave them; the last one's failure
    // is the attempt's.
    while (!addresses_.empty()) {
        const std::uint32_t address = addresses_.front();
        addresses_.erase(addresses_.begin());
        int error = 0;
        socket_ = sockets::open(error);
        if (socket_ == sockets::kNoSocket) {
            lastError_ = sockets::codeForOpenFailure(error);
            continue;
        }
        const int result = sockets::connect(socket_, address, static_cast<std::uint16_t>(port_));
        if (result == 0) {
            onConnected();
            return;
        }
        if (sockets::connectPending(result)) {
            state_ = State::Connecting;
            watchWrites(true);  // the socket turns writable once the attempt has settled
            connectTimer_.start(kConnectTimeoutMs);
            return;
        }
        lastError_ = sockets::codeForConnectFailure(result, false);
        releaseSocket();
    }
    attemptFailed(lastError_);
}

void EventLoopClientSocket::onConnected()
{
    connectTimer_.stop();
    watchWrites(false);
    addresses_.clear();
    state_ = State::Connected;
    // Low latency for the 7-byte frames: send each at once.
    sockets::sendAtOnce(socket_);
    readNotifier_ = new QSocketNotifier(static_cast<qintptr>(socket_), QSocketNotifier::Read, &context_);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, &context_, [this] { onReadable(); });
    platform_.guarded([this] {
        if (OnConnect) OnConnect(*this);
    });
}

void EventLoopClientSocket::onWritable()
{
    if (state_ == State::Connected) {
        sendWaiting();
        return;
    }
    if (state_ != State::Connecting) return;
    connectTimer_.stop();
    if (const int error = sockets::connectError(socket_); error != 0) {
        lastError_ = sockets::codeForConnectFailure(error, true);
        releaseSocket();
        connectToNextAddress();
        return;
    }
    onConnected();
}

void EventLoopClientSocket::onConnectTimeout()
{
    if (state_ != State::Connecting) return;
    lastError_ = sockets::kSocketTimeout;
    releaseSocket();
    connectToNextAddress();
}

void EventLoopClientSocket::onReadable()
{
    if (state_ != State::Connected || socket_ == sockets::kNoSocket) return;
    const std::size_t had = input_.size();
    const std::size_t room = std::max(sockets::available(socket_), kMinimumReceive);
    input_.resize(had + room);
    int error = 0;
    std::ptrdiff_t got = 0;
    do {
        got = sockets::receive(socket_, input_.data() + had, room, error);
    } while (got < 0 && sockets::cutShort(error));
    input_.resize(had + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));

    if (got > 0) {
        platform_.guarded([this] {
            if (OnRead) OnRead(*this);
        });
    } else if (got == 0) {
        peerClosed(sockets::connectionWasReset(socket_));
    } else if (sockets::connectionReset(error)) {
        peerClosed(true);
    } else if (!sockets::wouldBlock(error)) {
        connectionFailed(sockets::codeForReceiveFailure(error));
    }
}

int EventLoopClientSocket::SendBuf(const std::uint8_t* buffer, int count)
{
    if (!Active() || socket_ == sockets::kNoSocket || count <= 0) return 0;
    output_.insert(output_.end(), buffer, buffer + count);
    // What the system does not take now is sent when the socket turns writable.
    if (output_.size() == static_cast<std::size_t>(count)) sendWaiting();
    // A board on a short link often answers before the handler that sent the
    // request has returned. Qt serves a window's repaint before a socket's read
    // notification, so that reply would wait for the repaint of everything the
    // handler changed. A queued call runs ahead of the repaint (posted at low
    // priority) and takes in a reply that is already there.
    QMetaObject::invokeMethod(&context_, [this] { takeInWaitingReply(); }, Qt::QueuedConnection);
    return count;
}

bool EventLoopClientSocket::sendWaiting()
{
    while (!output_.empty()) {
        int error = 0;
        const std::ptrdiff_t sent = sockets::send(socket_, output_.data(), output_.size(), error);
        if (sent > 0) {
            output_.erase(output_.begin(), output_.begin() + sent);
            continue;
        }
        if (sent < 0 && sockets::cutShort(error)) continue;
        if (sent == 0 || sockets::wouldBlock(error)) {
            watchWrites(true);
            return true;
        }
        const sockets::SocketErrorCode code = sockets::codeForSendFailure(error);
        if (code == sockets::kRemoteHostClosed)
            peerClosed(sockets::connectionReset(error) || sockets::connectionWasReset(socket_));
        else
            connectionFailed(code, sockets::connectionReset(error) ? eeDisconnect : eeSend);
        return false;
    }
    watchWrites(false);
    return true;
}

void EventLoopClientSocket::takeInWaitingReply()
{
    // Reads only what is already there (bytes, or the end of the connection),
    // as the read notification would.
    if (Active()) onReadable();
}

int EventLoopClientSocket::ReceiveLength()
{
    if (!Active()) return 0;
    return static_cast<int>(std::min<std::size_t>(input_.size(), INT_MAX));
}

int EventLoopClientSocket::ReceiveBuf(std::uint8_t* buffer, int count)
{
    if (count <= 0) return 0;
    const std::size_t taken = std::min(input_.size(), static_cast<std::size_t>(count));
    if (taken == 0) return 0;
    std::memcpy(buffer, input_.data(), taken);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
    return static_cast<int>(taken);
}

void EventLoopClientSocket::peerClosed(bool reset)
{
    // An orderly close by the peer is no error: Active just turns false.
    // A reset is a connection closed with an error.
    if (reset) {
        connectionFailed(sockets::kRemoteHostClosed);
        return;
    }
    releaseSocket();
    becomeUnconnected();
}

void EventLoopClientSocket::connectionFailed(sockets::SocketErrorCode code)
{
    switch (code) {
    case sockets::kRemoteHostClosed:
    case sockets::kConnectionRefused:
    case sockets::kSocketTimeout:
    case sockets::kNetwork: connectionFailed(code, eeDisconnect); break;
    default: connectionFailed(code, eeReceive); break;
    }
}

void EventLoopClientSocket::connectionFailed(sockets::SocketErrorCode code, TErrorEvent event)
{
    // The connection is gone at once, so nothing more is read from it while
    // the error is shown; it still counts as connected until the error has
    // been raised, unless the handler has made a new attempt by then.
    releaseSocket();
    const unsigned attempt = attempt_;
    raiseError(event, code);
    if (attempt == attempt_ && socket_ == sockets::kNoSocket) becomeUnconnected();
}

void EventLoopClientSocket::becomeUnconnected()
{
    state_ = State::Unconnected;
    input_.clear();  // what was not read went with the connection
}

void EventLoopClientSocket::attemptFailed(sockets::SocketErrorCode code)
{
    becomeUnconnected();
    raiseError(code == sockets::kHostNotFound ? eeLookup : eeConnect, code);
}

void EventLoopClientSocket::watchWrites(bool on)
{
    if (!writeNotifier_ && on) {
        writeNotifier_ = new QSocketNotifier(static_cast<qintptr>(socket_), QSocketNotifier::Write, &context_);
        QObject::connect(writeNotifier_, &QSocketNotifier::activated, &context_, [this] { onWritable(); });
        return;
    }
    if (writeNotifier_) writeNotifier_->setEnabled(on);
}

void EventLoopClientSocket::releaseSocket()
{
    // The notifiers stop watching before the socket closes (Winsock's watch is
    // per socket); they go later, as one of them may be the caller.
    for (QSocketNotifier** notifier : {&readNotifier_, &writeNotifier_}) {
        if (!*notifier) continue;
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater();
        *notifier = nullptr;
    }
    if (socket_ != sockets::kNoSocket) sockets::close(socket_);
    socket_ = sockets::kNoSocket;
    output_.clear();
}

void EventLoopClientSocket::raiseError(TErrorEvent event, int code)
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
