#include "ui/exit_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrova::ui {

namespace {

QPixmap walkingFigure(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 16.0, side / 16.0);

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
    return pixmap;
}

}  // namespace

QIcon exitGlyph()
{
    QIcon icon;
    for (int side : {16, 24, 32}) icon.addPixmap(walkingFigure(side));
    return icon;
}

}  // namespace kestrova::ui
