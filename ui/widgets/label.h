#pragma once
// TLabel: static text that sizes itself to its text. An "&" marks the next
// character as an underlined accelerator and is not shown; "&&" shows one "&".
// The accessible name is the text as shown.
#include <QColor>
#include <QLabel>

namespace kestrova::widgets {

class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(const QString& text, QWidget* parent = nullptr);

    // Replaces the text and sizes the label to it (the top-left corner stays).
    void setText(const QString& text);

    void setFontColor(const QColor& color);
    QColor fontColor() const;

    // The text without its accelerator marks, as it is drawn.
    static QString shownText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToText();
};

}  // namespace kestrova::widgets
