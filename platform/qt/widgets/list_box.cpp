/*
 * Keeps one selected line that moves down the list as lines are added: addLine reads the selection
 * through itemIndex and moves it through setItemIndex. Row heights come from a delegate that asks
 * the list for lineHeight() whenever a row is measured, so setLineHeight stores the value before
 * it requests a new layout.
 */
#include "platform/qt/widgets/list_box.h"

#include <QStyledItemDelegate>

namespace kestrova::widgets {

namespace {

class FixedLineHeightDelegate : public QStyledItemDelegate {
public:
    FixedLineHeightDelegate(const TListBox& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Zero, the initial value, keeps the height Qt works out from the style and font.
        if (list_.lineHeight() > 0) size.setHeight(list_.lineHeight());
        return size;
    }

private:
    const TListBox& list_;
};

}  // namespace

TListBox::TListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);  // the log grows without limit
    setItemDelegate(new FixedLineHeightDelegate(*this, this));
}

int TListBox::itemIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void TListBox::setItemIndex(int index)
{
    if (index < 0 || index >= count()) {
        clearSelection();
        return;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void TListBox::setLineHeight(int pixels)
{
    lineHeight_ = pixels;
    doItemsLayout();
}

void TListBox::addLine(const QString& text)
{
    addItem(text);
    const int next = itemIndex() + 1;
    setItemIndex(next);
    if (QListWidgetItem* selected = item(next)) scrollToItem(selected);
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const auto flags = QListWidget::selectionCommand(index, event);
    if (index.isValid() && (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

}  // namespace kestrova::widgets
