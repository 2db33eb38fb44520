#include "ui/exit_glyph.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace kestrova::ui {

namespace {

// The figure on its 16-unit grid, scaled to the square it fills.
void drawWalkingFigure(QPainter& p, const QRectF& square)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(square.topLeft());
    p.scale(square.width() / 16.0, square.height() / 16.0);

    const QColor green(0, 128, 0);
    QPen limbs(green, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(limbs);

    QPainterPath body;
    body.moveTo(8.5, 5.5);  // neck
    body.lineTo(7.5, 10.0);  // hip
    QPainterPath frontLeg;
    frontLeg.moveTo(7.5, 10.0);
    frontLeg.lineTo(10.0, 12.5);
    frontLeg.lineTo(10.5, 15.0);
    QPainterPath backLeg;
    backLeg.moveTo(7.5, 10.0);
    backLeg.lineTo(6.0, 12.5);
    backLeg.lineTo(3.5, 14.5);
    QPainterPath arms;
    arms.moveTo(4.5, 9.0);
    arms.lineTo(6.0, 6.5);
    arms.lineTo(8.5, 6.0);
    arms.lineTo(10.5, 8.0);
    arms.lineTo(12.5, 8.5);
    p.drawPath(body);
    p.drawPath(frontLeg);
    p.drawPath(backLeg);
    p.drawPath(arms);

    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawEllipse(QPointF(9.5, 2.8), 1.9, 1.9);  // head
    p.restore();
}

// Draws the figure at the size each use asks for (the button's icon size
// times the screen's scale), so it is sharp at any scale and nothing is drawn
// at sizes never shown. The last picture is kept: the button asks again at
// every repaint.
class WalkingFigureEngine final : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size != last_.size() || mode != lastMode_) {
            QPixmap picture(size);
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            const int side = qMin(size.width(), size.height());
            QRect square(0, 0, side, side);
            square.moveCenter(picture.rect().center());
            drawWalkingFigure(p, QRectF(square));
            p.end();
            // Disabled and selected pictures as the style makes them from the
            // normal one, as for any other icon.
            QStyleOption option;
            last_ = QApplication::style()->generatedIconPixmap(mode, picture, &option);
            lastMode_ = mode;
        }
        return last_;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device()->devicePixelRatioF();
        QPixmap picture = pixmap(rect.size() * scale, mode, state);
        picture.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, picture);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    QIconEngine* clone() const override { return new WalkingFigureEngine; }
    QString key() const override { return QStringLiteral("kestrova-exit"); }

private:
    QPixmap last_;
    QIcon::Mode lastMode_ = QIcon::Normal;
};

}  // namespace

QIcon exitGlyph() { return QIcon(new WalkingFigureEngine); }

}  // namespace kestrova::ui
