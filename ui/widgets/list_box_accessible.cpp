/*
 * Presents the log to assistive tools as a list whose children are made on demand. A factory gives
 * the list widget its interface; that interface hands out a line object for a row asked for by
 * number, screen point or focus, and remembers it by the id Qt registered it under. A line object
 * holds just the list and a row number, so text, place and state are worked out at the moment of
 * the call. Once enough are kept, line objects far from the view are deleted.
 */
#include "ui/widgets/list_box_accessible.h"

#include "ui/widgets/list_box.h"

#include <QHash>
#include <QPointer>
#include <QWindow>

namespace kestrova::widgets {

namespace {

// One line of the log, by its row: its text and state are read live.
class LogLineAccessible : public QAccessibleInterface {
public:
    LogLineAccessible(TListBox* list, int row) : list_(list), row_(row) {}

    // A line object can outlive its row or the list: the pointer turns null when the list is
    // destroyed, and a row past the end is invalid until the log grows to it again.
    bool isValid() const override { return list_ && row_ < list_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
        return list_->lines().text(row_);
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect line = list_->visualRect(list_->model()->index(row_, 0));
        return {list_->viewport()->mapToGlobal(line.topLeft()), line.size()};
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = list_->itemIndex() == row_;
        // A current line that is not selected is not reported as focused here, though focusChild()
        // still returns it.
        s.focused = s.selected && list_->hasFocus() && list_->currentRow() == row_;
        const QRect line = list_->visualRect(list_->model()->index(row_, 0));
        if (!list_->viewport()->rect().intersects(line)) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }

    int row() const { return row_; }

private:
    QPointer<TListBox> list_;
    int row_;
};

class LogAccessible : public QAccessibleWidget {
public:
    explicit LogAccessible(TListBox* list) : QAccessibleWidget(list, QAccessible::List) {}

    ~LogAccessible() override
    {
        // Line objects have no QObject whose destruction could remove them from Qt's registry, so
        // the ids kept here are used to delete them.
        for (const QAccessible::Id id : std::as_const(lines_)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->count(); }

    QAccessibleInterface* child(int row) const override
    {
        if (row < 0 || row >= list()->count()) return nullptr;
        if (const auto kept = lines_.constFind(row); kept != lines_.constEnd())
            return QAccessible::accessibleInterface(kept.value());
        // The sweep runs before the new line is made, so it cannot delete the object about to be
        // returned.
        if (lines_.size() >= kKeptLines) letGoOfLinesOutOfView();
        auto* line = new LogLineAccessible(list(), row);
        lines_.insert(row, QAccessible::registerAccessibleInterface(line));
        return line;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The parent is compared before the cast because an item of another list would pass the
        // role test alone, and row() needs this file's own line class.
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this) return -1;
        return static_cast<const LogLineAccessible*>(child)->row();
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint inViewport = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(inViewport);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        return list()->hasFocus() && list()->currentRow() >= 0 ? child(list()->currentRow()) : nullptr;
    }

private:
    // Enough for the lines in view and those a reader moved through lately.
    static constexpr qsizetype kKeptLines = 256;

    TListBox* list() const { return static_cast<TListBox*>(widget()); }

    // Lines near the view and the selected line stay: a reader may be on them.
    void letGoOfLinesOutOfView() const
    {
        const int top = list()->indexAt(QPoint(0, 0)).row();
        // With row 1000 at the top, rows 936 to 1128 stay: 193 rows, or 194 with a selected row
        // elsewhere, so a sweep at 256 entries frees at least 62. When no line is at the top,
        // indexAt() gives row -1 and the range is counted from row 0.
        const int first = qMax(0, top) - 64;
        const int last = qMax(0, top) + 128;
        const int selected = list()->itemIndex();
        for (auto it = lines_.begin(); it != lines_.end();) {
            if ((it.key() >= first && it.key() <= last) || it.key() == selected) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it.value());
            it = lines_.erase(it);
        }
    }

    mutable QHash<int, QAccessible::Id> lines_;
};

QAccessibleInterface* listBoxFactory(const QString&, QObject* object)
{
    if (auto* list = qobject_cast<TListBox*>(object)) return new LogAccessible(list);
    return nullptr;
}

}  // namespace

void installListBoxAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(listBoxFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace kestrova::widgets
