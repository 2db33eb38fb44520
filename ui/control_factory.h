#pragma once
// Helpers of the window definition: each control is created on its container
// with its name and place. Controls of one container stack in creation order,
// the later above the earlier.
#include "platform/qt/widgets/combo_box.h"
#include "platform/qt/widgets/label.h"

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

void nameComboBox(widgets::TComboBox* combo, const QString& name);

}  // namespace kestrova::ui
