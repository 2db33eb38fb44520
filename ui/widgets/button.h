#pragma once
// TButton: a push button that takes the input focus before its click is
// handled, so a box the operator was typing in has finished (a spin edit has
// clamped its value) by the time a click handler reads it.
// TBitBtn: a push button with an optional glyph and a settable font colour.
#include <QColor>
#include <QPushButton>

namespace kestrova::widgets {

class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(const QString& caption, QWidget* parent = nullptr);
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
