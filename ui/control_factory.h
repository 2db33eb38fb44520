#pragma once
// Helpers of the window definition: each control is created on its container
// with its name and place. Controls of one container stack in creation order,
// the later above the earlier.
#include "ui/widgets/combo_box.h"
#include "platform/platform.h"
#include "ui/widgets/label.h"
#include "ui/widgets/spin_edit.h"

#include <QWidget>

#include <utility>

namespace kestrova::ui {

template <class Control, class... Args>
Control* createControl(QWidget* container, const char* name, QRect place, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., container);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(place);
    return control;
}

// A label sizes itself to its text; only its top-left corner is placed.
inline widgets::TLabel* createLabel(QWidget* container, const char* name, QPoint topLeft, const QString& text)
{
    auto* label = new widgets::TLabel(text, container);
    label->setObjectName(QString::fromLatin1(name));
    label->move(topLeft);
    return label;
}

// A spin edit's range, step and value; a refused key beeps through the platform.
inline widgets::TSpinEdit* configureSpinEdit(widgets::TSpinEdit* box, int minValue, int maxValue, int step,
                                             int value, platform::Platform& platform)
{
    box->setRange(minValue, maxValue);
    box->setIncrement(step);
    box->setValue(value);
    box->setBeep([&platform] { platform.beep(); });
    return box;
}

// Qt on Linux reports an editable combo box's text as its name and expects a
// label relation for the rest; the description carries the name there too.
inline void nameComboBox(widgets::TComboBox* combo, const QString& name)
{
    combo->setAccessibleName(name);
    combo->setAccessibleDescription(name);
}

}  // namespace kestrova::ui
