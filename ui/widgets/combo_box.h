#pragma once
// TComboBox: an editable drop-down list. Typing the beginning of an entry
// selects that entry and completes its text (the completed part selected, so
// the next key replaces it); Backspace, and any other edit that leaves the text
// different from the selected entry, leaves no entry selected. The selected
// position is the index of the selected entry, -1 for none; the text alone
// never selects an entry.
#include <QComboBox>

namespace kestrova::widgets {

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);

    // The selected position, -1 when no entry is selected.
    int itemIndex() const { return currentIndex(); }

    // Shows a text with no entry selected.
    void showTextWithoutEntry(const QString& text);

    void showPopup() override;

signals:
    // The list is about to open: the moment to bring its entries' tooltips
    // up to date.
    void popupAboutToShow();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void completeTypedBeginning();
    void deselectKeepingText();
    void onTextEdited(const QString& text);

    bool typing_ = false;
};

}  // namespace kestrova::widgets
