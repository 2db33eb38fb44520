#pragma once
// Rows of a list drawn once and then copied: a log shows the same few lines
// over and over, and laying their text out again on every repaint was most of
// the list's painting time. A row is kept as the image of exactly what was
// drawn over an opaque background, so a copy gives the same pixels.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <functional>
#include <vector>

class QPainter;

namespace kestrova::widgets {

class RowImageCache {
public:
    using PaintRow = std::function<void(QPainter&, const QStyleOptionViewItem&)>;

    // Draws a row of plain text at option.rect: paintRow's drawing over the
    // background colour, kept under everything the drawing depends on.
    void draw(QPainter& painter, const QStyleOptionViewItem& option, const QString& text, const QColor& background,
              qreal devicePixelRatio, const PaintRow& paintRow);

    void clear() { entries_.clear(); }

private:
    struct Entry {
        QString text;
        QStyle::State state;
        QStyleOptionViewItem::ViewItemFeatures features;
        QPalette::ColorGroup group;
        QSize size;
        QRgb background;
        qreal devicePixelRatio;
        QImage image;
    };
    // Enough for a log's requests and replies in each of their states.
    static constexpr std::size_t kCapacity = 16;
    std::vector<Entry> entries_;  // the most recently used first
};

}  // namespace kestrova::widgets
