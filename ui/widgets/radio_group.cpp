/*
 * Makes one radio button for each item and uses the button's id in an exclusive group as the item
 * index. The group alone holds the choice. Rows are placed at construction and again on each
 * resize.
 */
#include "ui/widgets/radio_group.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>

namespace kestrova::widgets {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : TGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setFocusPolicy(Qt::StrongFocus);
        group_->addButton(button, i);
    }
    arrangeItems();
}

int TRadioGroup::itemIndex() const { return group_->checkedId(); }

void TRadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* button = group_->button(index)) {
        button->setChecked(true);
        return;
    }
    // An index without a button, such as -1, clears the choice. An exclusive group does not let
    // its checked button be unchecked, so exclusivity is lifted around that call.
    if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

int TRadioGroup::itemCount() const { return static_cast<int>(group_->buttons().size()); }

QRadioButton* TRadioGroup::item(int index) const { return qobject_cast<QRadioButton*>(group_->button(index)); }

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    TGroupBox::resizeEvent(event);
    arrangeItems();
}

// The items share the area below the caption in equal rows, one column wide.
void TRadioGroup::arrangeItems()
{
    const int count = itemCount();
    if (count == 0) return;
    const int captionHeight = fontMetrics().height();
    const int area = height() - captionHeight - 5;
    const int rowHeight = area / count;
    // Half of the pixels left over by the division go above the rows: height 105, caption 16 and 5
    // items give area 84, rows of 16, 4 left over and a top of 19.
    const int top = captionHeight + 1 + (area % count) / 2;
    for (int i = 0; i < count; ++i) item(i)->setGeometry(8, top + i * rowHeight, width() - 10, rowHeight);
}

}  // namespace kestrova::widgets
