#pragma once
// TClientSocket: the console's non-blocking TCP client, IPv4 only. Setting
// Active starts a lookup and connect without blocking; the outcome, received
// data and errors come back as notifications on the UI thread.
#include <cstdint>
#include <functional>
#include <string>

namespace kestrova::platform {

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

// The connection's data operations (the socket's Socket property).
class TClientWinSocket {
public:
    virtual ~TClientWinSocket() = default;
    // Sends the bytes; returns the count taken, or 0 when not connected (nothing
    // is reported then). A send that finds the connection reset reports it as a
    // receive would (OnError(eeDisconnect)); any other failed send reports
    // OnError(eeSend). Either closes the connection.
    virtual int SendBuf(const std::uint8_t* buffer, int count) = 0;
    // Bytes waiting to be read; 0 when not connected.
    virtual int ReceiveLength() = 0;
    // Reads up to count waiting bytes; returns the number read.
    virtual int ReceiveBuf(std::uint8_t* buffer, int count) = 0;
};

class TClientSocket {
public:
    virtual ~TClientSocket() = default;

    virtual std::string Host() const = 0;
    virtual void setHost(const std::string& host) = 0;
    virtual int Port() const = 0;
    virtual void setPort(int port) = 0;

    // True from the connect notification until the connection is closed by
    // either side; false during an attempt.
    virtual bool Active() const = 0;
    // true: starts an attempt (abandoning one under way) and returns at once.
    // false: closes a connected socket without any notification; otherwise nothing.
    virtual void setActive(bool active) = 0;

    virtual TClientWinSocket& Socket() = 0;

    std::function<void(TClientSocket& sender)> OnConnect;
    std::function<void(TClientSocket& sender)> OnRead;
    // The handler may set errorCode to 0: the socket then raises no error of
    // its own and drops what the error carried (no OnConnect after a failed
    // connect). Left non-zero, the socket raises ESocketError.
    std::function<void(TClientSocket& sender, TErrorEvent event, int& errorCode)> OnError;
};

}  // namespace kestrova::platform
