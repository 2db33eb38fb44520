/*
 * Paints a row by copying a kept image, drawing that image first when no entry matches. Entries
 * stay ordered by last use: a hit moves to the front and a full list drops its last entry.
 */
#include "ui/widgets/row_image_cache.h"

#include <QPainter>

#include <algorithm>

namespace kestrova::widgets {

void RowImageCache::draw(QPainter& painter, const QStyleOptionViewItem& option, const QString& text,
                         const QColor& background, qreal devicePixelRatio, const PaintRow& paintRow)
{
    const QSize size = option.rect.size();
    const QPalette::ColorGroup group = option.palette.currentColorGroup();
    // The painter's font, pen and render hints go into the drawing but not into this match, so
    // images made before they change still match until clear() is called.
    const auto same = [&](const Entry& e) {
        return e.state == option.state && e.features == option.features && e.group == group && e.size == size &&
               e.background == background.rgba() && e.devicePixelRatio == devicePixelRatio && e.text == text;
    };
    auto it = std::find_if(entries_.begin(), entries_.end(), same);
    if (it == entries_.end()) {
        QImage image((QSizeF(size) * devicePixelRatio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(background);
        {
            // The inner block ends this painter before the image is moved into its entry.
            QPainter rowPainter(&image);
            rowPainter.setRenderHints(painter.renderHints());
            rowPainter.setFont(painter.font());
            rowPainter.setPen(painter.pen());
            QStyleOptionViewItem at = option;
            at.rect.moveTopLeft(QPoint(0, 0));
            paintRow(rowPainter, at);
        }
        if (entries_.size() == kCapacity) entries_.pop_back();
        entries_.insert(entries_.begin(), Entry{text, option.state, option.features, group, size, background.rgba(),
                                               devicePixelRatio, std::move(image)});
        it = entries_.begin();
    } else if (it != entries_.begin()) {
        // With entries A B C D and a hit on C, the order becomes C A B D; the iterator's place
        // then holds B, hence the reset.
        std::rotate(entries_.begin(), it, it + 1);
        it = entries_.begin();
    }
    painter.drawImage(option.rect.topLeft(), it->image);
}

}  // namespace kestrova::widgets
