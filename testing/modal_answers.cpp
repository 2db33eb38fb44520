/*
 * Polls for a visible modal window every 10 ms and answers it with key presses. A file dialog uses
 * up one queued path, or stays open while none is queued; a message box is closed only while that
 * is switched on. Other modal windows are left alone.
 */
#include "testing/modal_answers.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

namespace kestrova::testing {

ModalAnswers::ModalAnswers()
{
    // A modal window runs its own loop, so the answers come from a timer.
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswers::look);
    timer_.start();
}

void ModalAnswers::look()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (fileAnswers_.empty()) return;
        const QString path = fileAnswers_.front();
        fileAnswers_.pop_front();
        ++dialogsAnswered;
        if (path.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {  // not Qt's own dialog: chosen as a program would
            dialog->selectFile(path);
            // QFileDialog makes accept protected, so the call goes through QDialog, where it is
            // public; being virtual, it still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();
            return;
        }
        name->setFocus(Qt::OtherFocusReason);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && closeBoxes_) {
        ++boxesAnswered;
        QTest::keyClick(box, Qt::Key_Return);
    }
}

}  // namespace kestrova::testing
