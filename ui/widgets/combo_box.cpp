#include "ui/widgets/combo_box.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace kestrova::widgets {

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);  // completion is ours, and it selects the entry
    setFocusPolicy(Qt::StrongFocus);
    // QComboBox selects the entry that matches the text when editing finishes;
    // here only picking or typing selects, so leaving the box changes nothing.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, &TComboBox::onTextEdited);
}

void TComboBox::showTextWithoutEntry(const QString& text)
{
    setCurrentIndex(-1);
    setEditText(text);
}

void TComboBox::showPopup()
{
    emit popupAboutToShow();
    QComboBox::showPopup();
}

void TComboBox::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.front().isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));

    if (event->key() == Qt::Key_Backspace) {
        typing_ = true;
        QComboBox::keyPressEvent(event);
        typing_ = false;
        deselectKeepingText();
        return;
    }
    if (!printable) {
        QComboBox::keyPressEvent(event);
        return;
    }
    typing_ = true;
    QComboBox::keyPressEvent(event);  // the edit takes the character
    typing_ = false;
    completeTypedBeginning();
}

void TComboBox::completeTypedBeginning()
{
    QLineEdit* edit = lineEdit();
    const QString beginning = edit->text().left(edit->cursorPosition());
    int found = -1;
    if (!beginning.isEmpty()) {
        for (int i = 0; i < count() && found < 0; ++i)
            if (itemText(i).startsWith(beginning, Qt::CaseInsensitive)) found = i;
    }
    if (found < 0) {
        deselectKeepingText();
        return;
    }
    setCurrentIndex(found);
    const QString entry = itemText(found);
    edit->setText(entry);
    edit->setSelection(static_cast<int>(beginning.size()), static_cast<int>(entry.size() - beginning.size()));
}

void TComboBox::deselectKeepingText()
{
    if (currentIndex() < 0) return;
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    setCurrentIndex(-1);  // clears the edit
    edit->setText(text);
    edit->setCursorPosition(cursor);
}

// Edits other than typing and Backspace (Delete, cut, paste).
void TComboBox::onTextEdited(const QString& text)
{
    if (typing_) return;
    if (currentIndex() >= 0 && itemText(currentIndex()) != text) deselectKeepingText();
}

}  // namespace kestrova::widgets
