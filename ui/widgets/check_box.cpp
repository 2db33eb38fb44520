#include "ui/widgets/check_box.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>

namespace kestrova::widgets {

namespace {

// The text sits close to the box, as on the classic check box; short boxes
// such as "RLY1" in 57 pixels need every one of them. One metric of the
// application's style changes. A style sheet could say the same, but brings
// Qt's style sheet engine (a parser, a style of its own per box) into the
// start-up, and drew the text a pixel further than it measured it.
class CloseCaptionStyle : public QProxyStyle {
public:
    explicit CloseCaptionStyle(const QString& baseKey) : QProxyStyle(baseKey) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_CheckBoxLabelSpacing) return 4;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// One style serves every box; it lives as long as the application.
QStyle* closeCaptionStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new CloseCaptionStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

TCheckBox::TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent)
{
    setTristate(false);
    setStyle(closeCaptionStyle());
}

}  // namespace kestrova::widgets
