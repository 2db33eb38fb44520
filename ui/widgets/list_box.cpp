#include "ui/widgets/list_box.h"

#include "ui/widgets/list_box_accessible.h"

#include <QAccessible>
#include <QHoverEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

namespace kestrova::widgets {

namespace {

class FixedLineHeightDelegate : public QStyledItemDelegate {
public:
    FixedLineHeightDelegate(const TListBox& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (list_.lineHeight() > 0) size.setHeight(list_.lineHeight());
        return size;
    }

private:
    const TListBox& list_;
};

}  // namespace

TListBox::TListBox(QWidget* parent) : QListView(parent), lines_(new LogLines(this))
{
    installListBoxAccessibility();
    setModel(lines_);
    setSelectionMode(QAbstractItemView::SingleSelection);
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
    selectionModel()->setCurrentIndex(rowIndex(index), QItemSelectionModel::ClearAndSelect);
}

void TListBox::clear()
{
    selectionModel()->clear();
    lines_->clear();
}

void TListBox::setLineHeight(int pixels)
{
    lineHeight_ = pixels;
    uniformSize_ = QSize();
    doItemsLayout();
}

void TListBox::addLine(const QString& text, LineMark mark)
{
    lines_->append(text, mark);
    const int next = itemIndex() + 1;
    setItemIndex(next);
    // Not scrollToItem(): it calls QListView's scrollTo, not this class's.
    if (next < count()) scrollTo(rowIndex(next));
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const auto flags = QListView::selectionCommand(index, event);
    if (index.isValid() && (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

// Row geometry ---------------------------------------------------------------

QSize TListBox::uniformSize() const
{
    if (!uniformSize_.isValid()) {
        const int rows = count();
        if (rows == 0) return {};
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex last = rowIndex(rows - 1);
        uniformSize_ = itemDelegateForIndex(last)->sizeHint(option, last);
    }
    return uniformSize_;
}

int TListBox::rowHeight() const { return qMax(1, uniformSize().height()); }

QModelIndex TListBox::rowIndex(int row) const { return model()->index(row, modelColumn(), rootIndex()); }

int TListBox::rowAtContentsY(int y) const
{
    if (y < 0) return -1;
    const int row = y / rowHeight();
    return row < count() ? row : -1;
}

int TListBox::rowsPerPage() const { return qMax(1, viewport()->height() / rowHeight()); }

QRect TListBox::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn()) return {};
    const QSize size = uniformSize();
    // Each line is as wide as the viewport, or as the lines when they are wider.
    const int width = qMax(size.width(), viewport()->width());
    return {-horizontalOffset(), index.row() * rowHeight() - verticalOffset(), width, rowHeight()};
}

QModelIndex TListBox::indexAt(const QPoint& point) const
{
    const int row = rowAtContentsY(point.y() + verticalOffset());
    if (row < 0) return {};
    const QModelIndex index = rowIndex(row);
    return visualRect(index).contains(point) ? index : QModelIndex();
}

int TListBox::horizontalOffset() const
{
    return isRightToLeft() ? horizontalScrollBar()->maximum() - horizontalScrollBar()->value()
                           : horizontalScrollBar()->value();
}

// The vertical scroll bar counts lines.
int TListBox::verticalOffset() const { return verticalScrollBar()->value() * rowHeight(); }

void TListBox::scrollContentsBy(int, int)
{
    // The lines are redrawn, not moved: an added line (the usual reason to
    // scroll) has the whole viewport redrawn anyway, so moving the pixels
    // first was wasted, and the few lines of a page come from kept images.
    viewport()->update();
}

void TListBox::updateGeometries()
{
    const int rows = count();
    if (geometry().isEmpty() || rows <= 0) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
    } else {
        const QSize size = uniformSize();
        horizontalScrollBar()->setSingleStep(size.width());
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setRange(0, size.width() - viewport()->width());

        // All lines fit: one page holds them all and nothing scrolls.
        const int page = rows * rowHeight() <= viewport()->height() ? rows + 1 : rowsPerPage();
        verticalScrollBar()->setSingleStep(1);
        verticalScrollBar()->setPageStep(page);
        verticalScrollBar()->setRange(0, rows - page);
    }
    QAbstractItemView::updateGeometries();  // not QListView's: it reads its own layout
    // Shows or hides the scroll bars now, not on a later turn of the event
    // loop, as QListView does (the same margins: only the laying out happens).
    setViewportMargins(viewportMargins());
}

void TListBox::doItemsLayout()
{
    uniformSize_ = QSize();
    // As in QListView: the scroll bars coming or going resize the viewport,
    // which must not ask for another layout.
    const State before = state();
    setState(ExpandingState);
    QAbstractItemView::doItemsLayout();  // not QListView's: it lays out every row
    setState(before);
}

void TListBox::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    uniformSize_ = QSize();
}

void TListBox::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    uniformSize_ = QSize();
}

void TListBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) uniformSize_ = QSize();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange)
        rowImages_.clear();
    QListView::changeEvent(event);
}

void TListBox::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Lines added since the last turn of the event loop count: the layout
    // they asked for is done now, as QListView does.
    executeDelayedItemsLayout();
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    if (hint == EnsureVisible) {
        if (rect.top() < area.top()) hint = PositionAtTop;
        else if (rect.bottom() > area.bottom()) hint = PositionAtBottom;
        else return;
    }
    const int row = index.row();
    // The lines that fit from the top of the viewport down to this one.
    const int fit = qMin(row + 1, rowsPerPage());
    switch (hint) {
    case PositionAtTop: verticalScrollBar()->setValue(row); break;
    case PositionAtBottom: verticalScrollBar()->setValue(row - fit + 1); break;
    case PositionAtCenter: verticalScrollBar()->setValue(row - fit / 2); break;
    default: break;
    }
}

QModelIndex TListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = count();
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return rows > 0 ? rowIndex(0) : QModelIndex();
    const int row = current.row();
    // One line taller than the viewport: a page is a line.
    const bool lineIsPage = rowHeight() >= viewport()->height();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious: return row > 0 ? rowIndex(row - 1) : current;
    case MoveDown:
    case MoveNext: return row + 1 < rows ? rowIndex(row + 1) : current;
    case MovePageUp:
        if (lineIsPage) return row > 0 ? rowIndex(row - 1) : current;
        return rowIndex(qMax(0, row + 1 - viewport()->height() / rowHeight()));
    case MovePageDown:
        if (lineIsPage) return row + 1 < rows ? rowIndex(row + 1) : current;
        return rowIndex(qMin(rows - 1, row - 1 + viewport()->height() / rowHeight()));
    case MoveHome: return rowIndex(0);
    case MoveEnd: return rowIndex(rows - 1);
    case MoveLeft:
    case MoveRight: return current;  // one column
    }
    return current;
}

void TListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel()) return;
    QItemSelection selection;
    const int top = rowAtContentsY(rect.top() + verticalOffset());
    if (rect.width() == 1 && rect.height() == 1) {
        if (top >= 0) selection.select(rowIndex(top), rowIndex(top));
    } else {
        const int bottom = rowAtContentsY(rect.bottom() + verticalOffset());
        if (top >= 0 && bottom >= 0) selection.select(rowIndex(qMin(top, bottom)), rowIndex(qMax(top, bottom)));
    }
    selectionModel()->select(selection, command);
}

QRegion TListBox::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect area = viewport()->rect();
    for (const auto& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) continue;
        const QRect rect(visualRect(rowIndex(range.top())).topLeft(), visualRect(rowIndex(range.bottom())).bottomRight());
        if (area.intersects(rect)) region += rect;
    }
    return region;
}

void TListBox::paintEvent(QPaintEvent* event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());

    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const QRect dirty = event->rect();
    const int first = rowAtContentsY(qMax(0, dirty.top() + verticalOffset()));
    if (first < 0) return;
    const int last = qMin(count() - 1, (dirty.bottom() + verticalOffset()) / rowHeight());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = rowIndex(row);
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = (model()->flags(index) & Qt::ItemIsEnabled) != 0;
            if (!itemEnabled) option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (this->state() == EditingState) option.state |= QStyle::State_Editing;
        }
        option.state.setFlag(QStyle::State_MouseOver, index == hover_);
        if (alternatingRowColors()) option.features.setFlag(QStyleOptionViewItem::Alternate, (row & 1) != 0);
        paintRow(painter, option, index);
    }
}

void TListBox::paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto paint = [&](QPainter& p, const QStyleOptionViewItem& o) {
        if (alternatingRowColors()) {
            QStyleOptionViewItem panel = o;
            panel.state &= ~QStyle::State_Selected;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &panel, &p, this);
        }
        itemDelegateForIndex(index)->paint(&p, o, index);
    };
    const QColor background = viewport()->palette().brush(viewport()->backgroundRole()).color();
    const bool plainText = !index.data(Qt::DecorationRole).isValid() && !index.data(Qt::CheckStateRole).isValid() &&
                           !index.data(Qt::FontRole).isValid() && !index.data(Qt::ForegroundRole).isValid() &&
                           !index.data(Qt::BackgroundRole).isValid() && !index.data(Qt::TextAlignmentRole).isValid();
    const bool opaque = viewport()->autoFillBackground() &&
                        viewport()->palette().brush(viewport()->backgroundRole()).style() == Qt::SolidPattern &&
                        background.alpha() == 255;
    // The focus frame's rounded corners blend by a shade differently away from
    // their place, so the one focused row is always drawn where it stands.
    const bool focusFrame = option.state & QStyle::State_HasFocus;
    // At a fractional scale (125 %) a row's image would not land on whole
    // device pixels; such screens get the rows drawn in place.
    const qreal ratio = viewport()->devicePixelRatioF();
    const bool wholePixels = ratio == std::floor(ratio);
    if (!rowImagesEnabled_ || !plainText || !opaque || focusFrame || !wholePixels) {
        paint(painter, option);
        return;
    }
    rowImages_.draw(painter, option, index.data(Qt::DisplayRole).toString(), background, ratio, paint);
}

bool TListBox::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()); break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        hover_ = QPersistentModelIndex();
        pointerOverLines_ = false;
        break;
    case QEvent::Enter: pointerOverLines_ = true; break;
    default: break;
    }
    return QListView::viewportEvent(event);
}

// On every scroll Qt asks the display server where the pointer is, a round
// trip each added line waited for, to update the line under a pointer that
// stayed still. That can only change while the pointer is over the lines,
// which the viewport's enter and leave events tell without asking.
void TListBox::verticalScrollbarValueChanged(int value)
{
    if (pointerOverLines_) {
        QListView::verticalScrollbarValueChanged(value);
        return;
    }
    if (verticalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex())) model()->fetchMore(rootIndex());
}

// QListView's own announcements read its layout for the line's position;
// here the position is the row.
void TListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent focusEvent(this, QAccessible::Focus);
        focusEvent.setChild(current.row());
        QAccessible::updateAccessibility(&focusEvent);
    }
#endif
    QAbstractItemView::currentChanged(current, previous);
}

void TListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        if (const QModelIndex added = selected.indexes().value(0); added.isValid()) {
            QAccessibleEvent addEvent(this, QAccessible::SelectionAdd);
            addEvent.setChild(added.row());
            QAccessible::updateAccessibility(&addEvent);
        }
        if (const QModelIndex removed = deselected.indexes().value(0); removed.isValid()) {
            QAccessibleEvent removeEvent(this, QAccessible::SelectionRemove);
            removeEvent.setChild(removed.row());
            QAccessible::updateAccessibility(&removeEvent);
        }
    }
#endif
    QAbstractItemView::selectionChanged(selected, deselected);
}

}  // namespace kestrova::widgets
