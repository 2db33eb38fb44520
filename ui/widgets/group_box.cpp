/*
 * Paints the group box itself instead of leaving it to QGroupBox: an etched frame, then the
 * caption in a gap in its top line.
 */
#include "ui/widgets/group_box.h"

#include <QPainter>
#include <QStyle>

namespace kestrova::widgets {

namespace {
constexpr int kCaptionLeft = 8;
constexpr int kCaptionPadding = 2;
constexpr int kCaptionFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
}  // namespace

TGroupBox::TGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void TGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // Half a text line down, so the frame's top line meets the caption's middle.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);

    QRect caption;
    if (!title().isEmpty()) {
        const QSize text = metrics.size(kCaptionFlags, title());
        caption = QRect(kCaptionLeft, 0, text.width() + 2 * kCaptionPadding, metrics.height());
        painter.setClipRegion(QRegion(rect()).subtracted(caption));
    }

    // An etched line: shadow, then light one pixel in and down.
    painter.setPen(palette().color(QPalette::Mid));
    // drawRect reaches one pixel past the width: in a box 100 wide the shadow covers columns 0 to
    // 98, the light 1 to 99.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, 0, 0));

    if (!caption.isNull()) {
        // The clip that kept the gap free would cut away the caption too.
        painter.setClipping(false);
        style()->drawItemText(&painter, caption.adjusted(kCaptionPadding, 0, 0, 0), kCaptionFlags, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }
}

}  // namespace kestrova::widgets
