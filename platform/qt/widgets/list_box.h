#pragma once
// TListBox: a single-selection, unsorted list of text lines with a fixed line
// height. addLine() is the log's add-a-line operation.
#include <QListWidget>

namespace kestrova::widgets {

class TListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    // The selected line, -1 when none is selected.
    int itemIndex() const;
    void setItemIndex(int index);

    void setLineHeight(int pixels);
    int lineHeight() const { return lineHeight_; }

    // Appends the text as the new last line, then selects the line below the
    // selected one (line 0 when none was) and scrolls it into view.
    void addLine(const QString& text);

protected:
    // A click on the selected line keeps it selected, whatever the modifiers.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    int lineHeight_ = 0;
};

}  // namespace kestrova::widgets
