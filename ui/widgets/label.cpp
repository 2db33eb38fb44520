/*
 * Shows static text that is measured and drawn with the same flags, so the drawing fits the size.
 * Setting the text also updates the accessible name and the size; a later font change only
 * measures again.
 */
#include "ui/widgets/label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace kestrova::widgets {

namespace {
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
}

TLabel::TLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

QString TLabel::shownText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    // "&Save && Exit" gives "Save & Exit": each mark is skipped and the character after it is
    // kept, even another "&".
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (++i == text.size()) break;  // a trailing "&" marks nothing
        }
        shown.append(text[i]);
    }
    return shown;
}

// Hides QLabel's non-virtual setText: a call through a QLabel pointer would skip the name and the
// resize.
void TLabel::setText(const QString& text)
{
    QLabel::setText(text);
    setAccessibleName(shownText(text));
    fitToText();
}

void TLabel::setFontColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

QColor TLabel::fontColor() const { return palette().color(QPalette::WindowText); }

void TLabel::fitToText()
{
    const QFontMetrics metrics(font());
    QSize size = metrics.size(kTextFlags, text());
    // At least one line high, even when the text measures less.
    size.setHeight(std::max(size.height(), metrics.height()));
    resize(size);
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Always the text colour: the role a widget derives from its container's
    // background could be another (a button face gives ButtonText).
    style()->drawItemText(&painter, rect(), kTextFlags, palette(), isEnabled(), text(), QPalette::WindowText);
}

void TLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) fitToText();
    QLabel::changeEvent(event);
}

}  // namespace kestrova::widgets
