#include "platform/qt/qt_platform.h"

#include "platform/app_title.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

namespace kestrova::platform {

namespace {

class QtTimerEngine : public TimerEngine {
public:
    explicit QtTimerEngine(std::function<void()> onTick)
    {
        // Precise: the poll and assembly windows are 100 ms and replies are
        // timed against them; a coarse timer would add up to 5 % jitter.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [cb = std::move(onTick)] { cb(); });
    }
    void start(int intervalMs) override { timer_.start(intervalMs); }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

}  // namespace

QtPlatform::QtPlatform()
    : title_(applicationTitleFromPath(QCoreApplication::arguments().value(0).toStdString()))
{
}

std::unique_ptr<TimerEngine> QtPlatform::createTimerEngine(std::function<void()> onTick)
{
    // Every tick is a handler entry point: an exception ends the tick and is shown.
    return std::make_unique<QtTimerEngine>([this, cb = std::move(onTick)] { guarded(cb); });
}

void QtPlatform::processMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtPlatform::showMessage(const std::string& text, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(title_), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

void QtPlatform::beep() { QApplication::beep(); }

}  // namespace kestrova::platform
