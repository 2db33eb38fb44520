#include "ui/widgets/button.h"

#include <QKeyEvent>

namespace kestrova::widgets {

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    // Connected first, so it runs before any click handler. A mouse press has
    // usually moved the focus already; a key or an accessibility action has not.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    });
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // One click for each press: a held key sends no stream of commands.
        if (!event->isAutoRepeat()) click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TBitBtn::TBitBtn(const QString& caption, QWidget* parent) : TButton(caption, parent) {}

void TBitBtn::setGlyph(const QIcon& glyph) { setIcon(glyph); }

void TBitBtn::setFontColor(const QColor& color)
{
    // Active and inactive only: a disabled button keeps the greyed caption
    // that tells the operator it cannot be clicked.
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::ButtonText, color);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, color);
    setPalette(p);
}

QColor TBitBtn::fontColor() const { return palette().color(QPalette::Active, QPalette::ButtonText); }

}  // namespace kestrova::widgets
