#pragma once
// Notes when bytes become readable on a tty without taking them: a thread
// waits in poll() on a second descriptor of the serial device the console
// has open, and stamps the moment the reply arrives. The console's own poll
// takes the bytes later; the difference is the phase of its 100 ms poll.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova::bench {

class ReadableWatch {
public:
    // path: the device (or a link to it); open it only after the console has
    // put the line in raw mode, else readiness waits for a line end.
    explicit ReadableWatch(const std::string& path);
    ~ReadableWatch();
    ReadableWatch(const ReadableWatch&) = delete;
    ReadableWatch& operator=(const ReadableWatch&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Starts watching for the next arrival; call before the request goes out.
    void arm();
    // When the bytes became readable (nowMs() clock), or a negative value when
    // they have not yet.
    double readableAt() const { return readableAt_.load(); }

private:
    void run();

    int fd_ = -1;
    std::atomic<double> readableAt_{-1};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace kestrova::bench
