#pragma once
// TListBox: a single-selection, unsorted list of text lines with a fixed line
// height. It shows its lines from a store (LogLines) that keeps each line's
// text, the time it was added and its kind; addLine() is the log's add-a-line
// operation, and lines() is what the log's readers read.
//
// The log grows without limit, so every line has the one height and its place
// is computed from its row, never laid out: QListView lays out all of its rows
// again after each insertion, which made every addition cost time in
// proportion to the lines already there. The geometry overrides below give the
// same places, scrolling, painting and keyboard moves as QListView's list mode
// with uniform item sizes, in constant time per line.
//
// Qt's own extension points do not get there (measured with the window shown,
// one addition and one event-loop turn per line): a QListView over a list
// model with uniform item sizes takes 3 to 5 times as long per 1 000 lines at
// 40 000 lines as at the start; its batched layout stays flat only because the
// new last line is not laid out yet when it is scrolled to, so the log stops
// following. This widget stays flat (last 1 000 of 100 000 lines: 0.78 times
// the first).
#include "ui/widgets/log_lines.h"
#include "ui/widgets/row_image_cache.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QString>

namespace kestrova::widgets {

class TListBox : public QListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    // The lines shown, in order: their text, time and kind.
    const LogLines& lines() const { return *lines_; }
    int count() const { return lines_->count(); }
    // Drops every line, the selection first (as announced to screen readers).
    void clear();

    // The line with the current-item focus (selected or not), -1 when none.
    int currentRow() const { return currentIndex().row(); }
    // Where the line in that row is drawn, in viewport coordinates.
    QRect lineRect(int row) const { return visualRect(rowIndex(row)); }

    // The selected line, -1 when none is selected.
    int itemIndex() const;
    void setItemIndex(int index);

    void setLineHeight(int pixels);
    int lineHeight() const { return lineHeight_; }

    // Appends the text as the new last line, then selects the line below the
    // selected one (line 0 when none was) and scrolls it into view.
    void addLine(const QString& text, LineMark mark = {});

    // Rows are drawn from kept images unless switched off (to compare both).
    void setRowImagesEnabled(bool on) { rowImagesEnabled_ = on; viewport()->update(); }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    // A click on the selected line keeps it selected, whatever the modifiers.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void changeEvent(QEvent* event) override;
    void verticalScrollbarValueChanged(int value) override;

private:
    // Every line's size: the last line's size hint, as QListView takes it
    // with uniform item sizes; the height is the line height when one is set.
    QSize uniformSize() const;
    int rowHeight() const;
    // The row whose band holds the contents y, -1 outside the lines.
    int rowAtContentsY(int y) const;
    // Lines that fit in the viewport, at least one.
    int rowsPerPage() const;
    QModelIndex rowIndex(int row) const;
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index);

    LogLines* const lines_;
    int lineHeight_ = 0;
    mutable QSize uniformSize_;
    QPersistentModelIndex hover_;
    bool pointerOverLines_ = false;
    RowImageCache rowImages_;
    bool rowImagesEnabled_ = true;  // from the viewport's enter and leave events
};

}  // namespace kestrova::widgets
