#pragma once
// TButton: a push button that takes the input focus before its click is
// handled, so a box the operator was typing in has finished (a spin edit has
// clamped its value) by the time a click handler reads it. Enter on a focused
// button clicks it, as on Windows (Space does too, as ever); no button is a
// default button, so Enter elsewhere clicks nothing.
// TBitBtn: a push button with an optional glyph and a settable font colour.
#include <QColor>
#include <QPushButton>

namespace kestrova::widgets {

class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(const QString& caption, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TBitBtn : public TButton {
    Q_OBJECT
public:
    explicit TBitBtn(const QString& caption, QWidget* parent = nullptr);

    void setGlyph(const QIcon& glyph);

    // Changes the caption's colour only; family, size and weight stay.
    void setFontColor(const QColor& color);
    QColor fontColor() const;
};

}  // namespace kestrova::widgets
