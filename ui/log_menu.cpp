#include "ui/log_menu.h"

#include "protocol/console_view.h"
#include "ui/widgets/list_box.h"
#include "ui/widgets/log_file.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>

namespace kestrova::ui {

namespace {

// The console's log kinds as a saved log names them (widgets/log_file.h).
constexpr const char* kKindNames[] = {"TX", "RX", "RX?"};
static_assert(static_cast<int>(protocol::LogKind::Sent) == 0 && static_cast<int>(protocol::LogKind::Reply) == 1 &&
              static_cast<int>(protocol::LogKind::NoFrame) == 2);

QAction* makeAction(QObject* owner, const QString& text)
{
    auto* action = new QAction(text, owner);
    action->setEnabled(false);  // the log is empty
    return action;
}

}  // namespace

LogMenu::LogMenu(widgets::TListBox& log, platform::Platform& platform, std::function<QString()> heading)
    : QObject(&log),
      // A menu item's name for screen readers is its text without the "&".
      copyAction(makeAction(this, tr("&Copy"))),
      copyAllAction(makeAction(this, tr("Copy &all"))),
      saveAction(makeAction(this, tr("&Save log as…"))),
      clearAction(makeAction(this, tr("C&lear log"))),
      log_(log),
      platform_(platform),
      heading_(std::move(heading))
{
    chooseSavePath = [this](const QString& suggestedPath) {
        return QFileDialog::getSaveFileName(log_.window(), tr("Save log as"), suggestedPath,
                                            tr("Log files (*.log);;All files (*)"));
    };

    // The menu shows Ctrl+C beside Copy. The key works in the open menu only;
    // on the log the event filter takes it, so the log's own copy (of the
    // current line, selected or not) never runs.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetShortcut);

    const auto bind = [this](QAction* action, void (LogMenu::*work)()) {
        connect(action, &QAction::triggered, this,
                [this, work] { platform_.guarded([this, work] { (this->*work)(); }); });
    };
    bind(copyAction, &LogMenu::copySelected);
    bind(copyAllAction, &LogMenu::copyAll);
    bind(saveAction, &LogMenu::saveAs);
    bind(clearAction, &LogMenu::clear);

    // One menu for the log's whole life, never one per opening: an item's
    // work runs modal loops of its own (the file dialog, an error box) from
    // inside the menu's event handling, and nothing it runs from may be taken
    // down while they turn.
    menu_ = new QMenu(&log_);
    menu_->setAccessibleName(tr("Log"));
    menu_->addAction(copyAction);
    menu_->addAction(copyAllAction);
    menu_->addSeparator();
    menu_->addAction(saveAction);
    menu_->addSeparator();
    menu_->addAction(clearAction);

    log_.installEventFilter(this);
    log_.viewport()->installEventFilter(this);
}

LogMenu::~LogMenu() { delete menu_.data(); }

// The actions are enabled as the log is when the menu opens. The log's
// changes are not followed: an addition costs nothing more, and nothing is
// called while the log is taken down.
void LogMenu::updateActions()
{
    const bool lines = log_.count() > 0;
    copyAction->setEnabled(lines && log_.selectionModel()->hasSelection());
    copyAllAction->setEnabled(lines);
    saveAction->setEnabled(lines);
    clearAction->setEnabled(lines);
}

bool LogMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        if (request->reason() == QContextMenuEvent::Keyboard)
            openForKeyboard();
        else
            openAt(request->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == &log_) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
            (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            openForKeyboard();
            return true;
        }
        if (key->matches(QKeySequence::Copy)) {
            platform_.guarded([this] { copySelected(); });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void LogMenu::openForKeyboard()
{
    // Below the selected line when it is in view, else at the top of the lines.
    QWidget* lines = log_.viewport();
    QPoint at = lines->rect().topLeft();
    if (const int row = log_.itemIndex(); row >= 0) {
        const QRect line = log_.lineRect(row);
        if (lines->rect().intersects(line)) at = QPoint(line.left(), qMin(line.bottom(), lines->rect().bottom()));
    }
    openAt(lines->mapToGlobal(at));
}

QMenu* LogMenu::openMenu() const { return menu_ && menu_->isVisible() ? menu_.data() : nullptr; }

void LogMenu::openAt(const QPoint& globalPos)
{
    if (openMenu()) return;
    updateActions();
    menu_->popup(globalPos);
}

void LogMenu::copySelected()
{
    const int row = log_.itemIndex();
    if (row < 0) return;
    QGuiApplication::clipboard()->setText(log_.lines().text(row));
}

void LogMenu::copyAll()
{
    const widgets::LogLines& lines = log_.lines();
    QString all;
    for (int row = 0; row < lines.count(); ++row) {
        all += lines.text(row);
        all += u'\n';
    }
    QGuiApplication::clipboard()->setText(all);
}

void LogMenu::clear() { log_.clear(); }

QString LogMenu::defaultSavePath()
{
    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("'kestrova-'yyyyMMdd-HHmmss'.log'"));
    // Never the working folder: started from a checkout, that is the source tree.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QDir(folder).filePath(name);
}

void LogMenu::saveAs()
{
    const QString path = chooseSavePath(defaultSavePath());
    if (!path.isEmpty()) saveTo(path);
}

QByteArray LogMenu::fileText() const { return widgets::logFileText(log_.lines(), heading_(), kKindNames); }

bool LogMenu::saveTo(const QString& path)
{
    // Written beside the target under another name and renamed into place
    // only when all of it is on disk: a full disk or a folder gone leaves no
    // half file, and an earlier file of that name stays as it was.
    QSaveFile file(path);
    bool saved = file.open(QIODevice::WriteOnly);
    if (saved) {
        const QByteArray text = fileText();
        saved = file.write(text) == text.size();
        saved = file.commit() && saved;  // commit() also drops the temporary file after a failed write
    }
    if (!saved) {
        const QString message =
            tr("Could not save the log to %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        platform_.showMessage(message.toStdString(), platform::MessageIcon::Error);
    }
    return saved;
}

}  // namespace kestrova::ui
