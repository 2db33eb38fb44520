#pragma once
// The log's context menu: Copy (the selected line), Copy all, Save log as…
// and Clear log. A right click on the log opens it, and so do the menu key
// and Shift+F10 while the log has the focus; Ctrl+C there copies the selected
// line. Until it is opened nothing of it is seen: the window stays as it is.
//
// A saved log (its format: widgets/log_file.h) begins with a line naming the
// program and the link as they are when it is saved, and marks each line's
// kind TX (sent frame), RX (valid reply) or RX? (received data that is no
// frame).
#include "platform/platform.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QPoint;

namespace kestrova::widgets {
class TListBox;
}

namespace kestrova::ui {

class LogMenu : public QObject {
    Q_OBJECT
public:
    // heading: the saved file's first line, asked for at each save.
    LogMenu(widgets::TListBox& log, platform::Platform& platform, std::function<QString()> heading);
    ~LogMenu() override;

    QAction* const copyAction;
    QAction* const copyAllAction;
    QAction* const saveAction;
    QAction* const clearAction;

    // Asks where to save, offering suggestedPath; empty when the operator
    // cancels. Qt's standard file dialog unless replaced (tests give a path).
    std::function<QString(const QString& suggestedPath)> chooseSavePath;

    // Opens the menu at a global position (or below the selected line, for
    // the keyboard) unless it is open already.
    void openAt(const QPoint& globalPos);
    void openForKeyboard();
    // The menu while it is shown, else null.
    QMenu* openMenu() const;

    // The actions' work.
    void copySelected();
    void copyAll();
    void saveAs();
    void clear();

    // Writes the log to path, replacing the file there only when the whole of
    // it was written. On failure shows one error box with the reason and
    // leaves whatever was at path as it was; the log itself is never touched.
    bool saveTo(const QString& path);

    // The file saveTo writes: the log in the saved log's format.
    QByteArray fileText() const;

    // "kestrova-YYYYMMDD-HHMMSS.log" (local time, now) in the documents
    // folder, or in the home folder when there is no documents folder.
    static QString defaultSavePath();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateActions();

    widgets::TListBox& log_;
    platform::Platform& platform_;
    std::function<QString()> heading_;
    QPointer<QMenu> menu_;  // made once, with the actions; shown at each opening
};

}  // namespace kestrova::ui
