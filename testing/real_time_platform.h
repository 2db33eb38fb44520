#pragma once
// The Qt platform in real time (Qt's timers and event loop) with its message
// boxes counted and closed at once, and its beeps counted.
#include "platform/qt/qt_platform.h"

#include <string>
#include <vector>

namespace kestrova::testing {

class RealTimePlatform : public platform::QtPlatform {
public:
    struct Message {
        std::string text;
        platform::MessageIcon icon;
    };

    // The box closes as soon as it has let waiting events run once.
    void showMessage(const std::string& text, platform::MessageIcon icon) override
    {
        messages.push_back({text, icon});
        processMessages();
    }
    void beep() override { ++beeps; }

    std::vector<Message> messages;
    int beeps = 0;
};

}  // namespace kestrova::testing
