#pragma once
// TSpinEdit: an integer box with up and down arrows that keeps its value as
// text. The rules the console relies on:
//  1. value() converts the text; text that is no 32-bit integer reads as the
//     minimum; nothing is clamped on reading.
//  2. setValue() writes the value clamped to the range.
//  3. Losing the focus clamps an out-of-range number; other text is left alone.
//  4. The arrows (buttons or Up/Down keys) set value() +/- the increment, clamped.
//  5. Typing accepts digits, "+", "-", the decimal separator and control keys
//     other than Enter; any other key is refused with a beep. Pasted text is
//     taken as it is.
#include <QAbstractSpinBox>

#include <functional>
#include <optional>

namespace kestrova::widgets {

class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    // What Qt's accessible spin box reports to assistive tools: the value
    // read from the text shown, the range and the step.
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(int minimum READ minValue)
    Q_PROPERTY(int maximum READ maxValue)
    Q_PROPERTY(int singleStep READ increment)
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    void setRange(int minValue, int maxValue);
    int minValue() const { return min_; }
    int maxValue() const { return max_; }

    void setIncrement(int step) { increment_ = step; }
    int increment() const { return increment_; }

    int value() const;
    void setValue(int value);

    // The beep that refuses a key; the application's beep when not set.
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

    // The text as a 32-bit integer by the console's one rule for typed
    // integers (platform::parseInteger).
    static std::optional<int> toInteger(const QString& text);

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool isAcceptedTyping(const QString& typed) const;
    int clamped(qint64 value) const;
    void refuse();

    int min_ = 0;
    int max_ = 100;
    int increment_ = 1;
    std::function<void()> beep_;
};

}  // namespace kestrova::widgets
