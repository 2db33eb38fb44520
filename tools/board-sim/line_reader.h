#pragma once
// Reads standard input line by line without blocking the loop. At end of
// input (or with no input at all) it simply stops watching.
#include <functional>
#include <string>
#include <string_view>

namespace kestrova::boardsim {

class EventLoop;

class LineReader {
public:
    LineReader(EventLoop& loop, int fd, std::function<void(std::string_view)> onLine);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

private:
    void onReady();
    void stop();

    EventLoop& loop_;
    int fd_;
    std::function<void(std::string_view)> onLine_;
    std::string pending_;
};

}  // namespace kestrova::boardsim
