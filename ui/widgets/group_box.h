#pragma once
// TGroupBox: a frame with its caption set into the top line at the left; the
// controls inside are placed relative to the frame's top-left corner.
#include <QGroupBox>

namespace kestrova::widgets {

class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrova::widgets
