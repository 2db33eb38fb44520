#include "ui/widgets/spin_edit.h"

#include "platform/integer_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>

namespace kestrova::widgets {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    // The value lives in the text alone; the base class must not re-interpret it
    // while the operator types.
    setKeyboardTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    lineEdit()->setText(QStringLiteral("0"));
}

void TSpinEdit::setRange(int minValue, int maxValue)
{
    min_ = minValue;
    max_ = maxValue;
}

std::optional<int> TSpinEdit::toInteger(const QString& text)
{
    return platform::parseInteger(text.toStdString());
}

int TSpinEdit::value() const { return toInteger(text()).value_or(min_); }

int TSpinEdit::clamped(qint64 value) const
{
    return static_cast<int>(std::clamp<qint64>(value, min_, max_));
}

void TSpinEdit::setValue(int value) { lineEdit()->setText(QString::number(clamped(value))); }

void TSpinEdit::stepBy(int steps) { setValue(clamped(qint64(value()) + qint64(steps) * increment_)); }

// Every text is acceptable: what is not a number reads as the minimum.
QValidator::State TSpinEdit::validate(QString&, int&) const { return QValidator::Acceptable; }

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    if (const auto typed = toInteger(text()); typed && (*typed < min_ || *typed > max_)) setValue(*typed);
    QAbstractSpinBox::focusOutEvent(event);
}

bool TSpinEdit::isAcceptedTyping(const QString& typed) const
{
    const QString separator = QLocale().decimalPoint();
    for (const QChar c : typed) {
        const bool accepted = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                              c == QLatin1Char('-') || separator.contains(c);
        if (!accepted) return false;
    }
    return true;
}

void TSpinEdit::refuse()
{
    if (beep_)
        beep_();
    else
        QApplication::beep();
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        refuse();
        event->accept();
        return;
    }
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        event->ignore();  // only the arrows step
        return;
    }
    // Ctrl+<letter> arrives as a control character (Ctrl+V is 0x16) on most
    // platforms, as the bare letter on some; either way it is a control key.
    const QString typed = event->text();
    const bool controlKey = typed.isEmpty() || typed.front().unicode() < 0x20 || typed.front().unicode() == 0x7F ||
                            event->modifiers().testFlag(Qt::ControlModifier);
    if (!controlKey && !isAcceptedTyping(typed)) {
        refuse();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

// The wheel does not step the value; the event goes on to the container.
void TSpinEdit::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace kestrova::widgets
