#pragma once
// The platform on Qt: QTimer ticks, the Qt event loop as message pump and
// QMessageBox for modal boxes.
#include "platform/platform.h"

class QWidget;

namespace kestrova::platform {

class QtPlatform : public Platform {
public:
    QtPlatform();

    std::unique_ptr<TimerEngine> createTimerEngine(std::function<void()> onTick) override;
    void processMessages() override;
    void showMessage(const std::string& text, MessageIcon icon) override;
    void beep() override;
    std::string applicationTitle() const override { return title_; }

private:
    std::string title_;
};

}  // namespace kestrova::platform
