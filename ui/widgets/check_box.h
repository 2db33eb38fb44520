#pragma once
// TCheckBox: ticked or not, never a third state. Setting the state from code
// raises nothing the console acts on.
#include <QCheckBox>

namespace kestrova::widgets {

class TCheckBox : public QCheckBox {
public:
    explicit TCheckBox(const QString& caption, QWidget* parent = nullptr);
};

}  // namespace kestrova::widgets
