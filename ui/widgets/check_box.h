#pragma once
// TCheckBox: ticked or not, never a third state. Setting the state from code
// raises nothing the console acts on.
#include <QCheckBox>

namespace kestrova::widgets {

class TCheckBox : public QCheckBox {
public:
    explicit TCheckBox(const QString& caption, QWidget* parent = nullptr) : QCheckBox(caption, parent)
    {
        setTristate(false);
        // The text sits close to the box, as on the classic check box; short
        // boxes such as "RLY1" in 57 pixels need every one of them.
        setStyleSheet(QStringLiteral("QCheckBox { spacing: 4px; }"));
    }
};

}  // namespace kestrova::widgets
