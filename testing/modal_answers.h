#pragma once
// Answers the modal windows the console opens while a test drives it, the way
// an operator does, from inside their own event loops: a file dialog gets a
// name typed into it and Enter (or Escape), a message box gets Enter. Each
// answer waits in line for the next modal window of its kind.
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

namespace kestrova::testing {

class ModalAnswers : public QObject {
public:
    ModalAnswers();

    // The next file dialog: path typed into its name box and Enter; an empty
    // path: Escape (cancelled).
    void saveAs(const QString& path) { fileAnswers_.push_back(path); }
    // From now on every message box is answered with Enter as it shows.
    void closeMessageBoxes(bool close = true) { closeBoxes_ = close; }

    // File dialog answers not used yet.
    std::size_t pending() const { return fileAnswers_.size(); }
    // How many file dialogs and message boxes were answered.
    int dialogsAnswered = 0;
    int boxesAnswered = 0;

private:
    void look();

    QTimer timer_;
    std::deque<QString> fileAnswers_;
    bool closeBoxes_ = false;
};

}  // namespace kestrova::testing
