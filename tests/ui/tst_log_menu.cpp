// The log's context menu: how it opens and what screen readers hear of it,
// what its actions do to a log filled by an exchange over the scripted socket
// (clipboard, cleared list, saved file), saving where it cannot be saved, and
// the log's selection after it is cleared; Save log as… through the real
// file dialog again and again in one run, and the folder it starts in.
#include "window_fixture.h"

#include "protocol/receive_assembly.h"
#include "testing/modal_answers.h"
#include "ui/log_menu.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/list_box.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <ctime>

using namespace kestrova;
using kestrova::test::bytes;
using kestrova::test::WindowFixture;

namespace {

// Works the log's context menu in a real window and checks what each action leaves behind in the
// log, the clipboard, the message list and the disk. LogWindow fills the log by an exchange over
// the scripted link and triggers menu items by mouse or by key. Saving is steered either by
// replacing chooseSavePath or by queueing answers for the real file dialog. LocalZone and
// FreshHome change the process environment and put it back when they go out of scope, so a test
// that needs them creates them before its window.
const QString kStateRequest = QStringLiteral("68 01 A7 01 00 A7 16");
const QString kStateReply = QStringLiteral("68 01 00 02 F6 FA 0F 16");
const QString kVersionRequest = QStringLiteral("68 01 A6 01 00 A6 16");
// The dump of a text line ends in a blank, unlike the frame lines, and the comparisons are exact,
// so the blank must stay.
const QString kTextLine = QStringLiteral("4F 4B 0D 0A ");  // "OK\r\n", no frame, as dumped
const QStringList kExchange{kStateRequest, kStateReply, kVersionRequest, kTextLine};
// Runs parallel to kExchange: the kind at an index belongs to the line at the same index.
const QStringList kExchangeKinds{"TX", "RX", "TX", "RX?"};

// The window with its TCP link up, shown, the log focused.
struct LogWindow : WindowFixture {
    LogWindow() : WindowFixture(/*withLink=*/true) {}

    widgets::TListBox& log() const { return *form->ListBox1; }
    ui::LogMenu& menu() const { return *form->ListBox1Menu; }

    // Showing comes first because a hidden widget cannot take the focus; the focus then arrives
    // through the event loop, hence the wait. False means the window or the focus never came.
    bool showFocused()
    {
        if (!show()) return false;
        log().setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return log().hasFocus(); });
    }

    // "Read State" answered by its reply, then "Read Version" answered by a
    // text line that is no frame: the four lines of kExchange.
    void exchange()
    {
        click(form->Button7);
        receive(bytes("68 01 00 02 F6 FA 0F 16"));
        // Moves the fixture's time on by one assembly window, so that the reply is logged as a
        // line of its own before the next request goes out.
        platform.advance(protocol::kAssemblyWindowMs);
        click(form->R);
        receive(bytes("4F 4B 0D 0A"));
        platform.advance(protocol::kAssemblyWindowMs);
        // The clicks above were on buttons; the menu keys and the focus checks that follow start
        // from the log.
        log().setFocus(Qt::OtherFocusReason);
    }

    QStringList lines() const
    {
        QStringList out;
        for (int row = 0; row < log().count(); ++row) out << log().lines().text(row);
        return out;
    }

    // The operator's click on a line.
    void choose(int row)
    {
        // The rectangle is used in viewport coordinates, so the row has to be in view for the
        // click to land on it.
        QTest::mouseClick(log().viewport(), Qt::LeftButton, {}, log().lineRect(row).center());
    }

    // Opens the menu with a right click on the log and clicks the item.
    bool clickItem(QAction* action)
    {
        QWidget* lines = log().viewport();
        const QPoint at = lines->rect().center();
        // QTest's mouse click sends a press and a release but no context menu request, so the
        // event is built by hand with its local and global position.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, lines->mapToGlobal(at));
        QApplication::sendEvent(lines, &request);
        // A guarded pointer, since the menu may be deleted while its action runs; it then turns
        // null instead of dangling.
        const QPointer<QMenu> shown = menu().openMenu();
        if (!shown || !shown->isVisible() || !action->isEnabled()) return false;
        QTest::mouseClick(shown.data(), Qt::LeftButton, {}, shown->actionGeometry(action).center());
        // The action has run by now, including any dialog it opened, and success means that the
        // menu has gone as well.
        return !menu().openMenu();
    }

    // Opens the menu with the menu key and picks the item by its underlined letter.
    bool pick(QAction* action)
    {
        QTest::keyClick(&log(), Qt::Key_Menu);
        const QPointer<QMenu> shown = menu().openMenu();
        if (!shown || !shown->isVisible() || !action->isEnabled()) return false;
        const QString text = action->text();
        // The letter after the ampersand is the shortcut: in a text such as "Save &log" the
        // ampersand is at 5 and the key sent is l. A text without one, or with nothing after it,
        // makes the pick fail.
        const qsizetype amp = text.indexOf(u'&');
        if (amp < 0 || amp + 1 >= text.size()) return false;
        QTest::keyClick(shown.data(), text.at(amp + 1).toLower().toLatin1());
        return !menu().openMenu();
    }
};

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

// The local time zone, for as long as it lives.
class LocalZone {
public:
    // Whether TZ was set is kept apart from its value, because an unset TZ means the system's zone
    // while an empty one does not.
    explicit LocalZone(const QByteArray& zone) : had_(qEnvironmentVariableIsSet("TZ")), before_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; changing the variable alone need not reach
        // conversions to local time.
        tzset();
    }
    ~LocalZone()
    {
        if (had_)
            qputenv("TZ", before_);
        else
            qunsetenv("TZ");
        tzset();
    }
    // A copy would restore the old zone a second time, perhaps while another zone is in force.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool had_;
    QByteArray before_;
};

// HOME (and the XDG settings under it) in a fresh folder for as long as it
// lives, with or without a documents folder.
class FreshHome {
public:
    explicit FreshHome(bool withDocuments)
    {
        // Both values are taken before either variable is touched, since the destructor puts back
        // exactly what is stored here.
        saved_ << qMakePair(QByteArray("HOME"), qgetenv("HOME"))
               << qMakePair(QByteArray("XDG_CONFIG_HOME"), qgetenv("XDG_CONFIG_HOME"));
        qputenv("HOME", home_.path().toLocal8Bit());
        // Without this variable the settings are looked for under the new HOME, so a documents
        // folder configured for the real user cannot leak into the test.
        qunsetenv("XDG_CONFIG_HOME");
        if (withDocuments) QDir(home_.path()).mkdir(QStringLiteral("Documents"));
    }
    ~FreshHome()
    {
        for (const auto& [name, value] : saved_) {
            // A null value stands for a variable that was not set; it is removed again rather than
            // left behind empty.
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

    QString path() const { return home_.path(); }

private:
    // Members are destroyed after the destructor's body, so HOME already points back to the old
    // folder when this one is deleted.
    QTemporaryDir home_;
    QList<QPair<QByteArray, QByteArray>> saved_;
};

}  // namespace

// Qt Test runs a slot once for each row of its _data partner. Rows build their own window and
// folders, but the clipboard belongs to the whole process, so tests that read it first put it into
// a known state.
class LogMenuTests : public QObject {
    Q_OBJECT
private slots:
    void theMenuOpensOverTheLogAndLeavesTheWindowAsItIs_data();
    void theMenuOpensOverTheLogAndLeavesTheWindowAsItIs();
    void eachActionOnAFilledLog_data();
    void eachActionOnAFilledLog();
    void aSavedLogHoldsEachLinesTimeKindAndText_data();
    void aSavedLogHoldsEachLinesTimeKindAndText();
    void aSavedLogNamesTheLinkAsItIsWhenSaved_data();
    void aSavedLogNamesTheLinkAsItIsWhenSaved();
    void savingEndsInAWholeFileOrInOneErrorBoxAndNoFile_data();
    void savingEndsInAWholeFileOrInOneErrorBoxAndNoFile();
    void afterClearTheNextLinesAreSelectedAsTheFirstAdditionsAre_data();
    void afterClearTheNextLinesAreSelectedAsTheFirstAdditionsAre();
    void saveLogAsWorksAgainAndAgainThroughTheFileDialog_data();
    void saveLogAsWorksAgainAndAgainThroughTheFileDialog();
    void theSaveDialogStartsInDocumentsOrHomeNeverTheWorkingFolder_data();
    void theSaveDialogStartsInDocumentsOrHomeNeverTheWorkingFolder();
};

void LogMenuTests::theMenuOpensOverTheLogAndLeavesTheWindowAsItIs_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("filled");
    // One digit for each item in menu order, 1 for enabled. An empty log has nothing to copy, save
    // or clear, hence 0000.
    QTest::addColumn<QString>("enabled");  // Copy, Copy all, Save log as…, Clear log

    QTest::newRow("right click, filled log") << "right click" << true << "1111";
    QTest::newRow("menu key, filled log") << "menu key" << true << "1111";
    QTest::newRow("Shift+F10, filled log") << "Shift+F10" << true << "1111";
    QTest::newRow("right click, empty log") << "right click" << false << "0000";
    QTest::newRow("menu key, empty log") << "menu key" << false << "0000";
}

void LogMenuTests::theMenuOpensOverTheLogAndLeavesTheWindowAsItIs()
{
    QFETCH(QString, way);
    QFETCH(bool, filled);
    QFETCH(QString, enabled);

    LogWindow f;
    QVERIFY(f.showFocused());
    if (filled) f.exchange();
    // Taken after the exchange and before the menu opens, so it can be compared with the window
    // once the menu has closed.
    const QImage before = f.form->grab().toImage();

    QWidget* lines = f.log().viewport();
    if (way == "right click") {
        const QPoint at = lines->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, lines->mapToGlobal(at));
        QApplication::sendEvent(lines, &request);
    } else if (way == "menu key") {
        QTest::keyClick(&f.log(), Qt::Key_Menu);
    } else {
        QTest::keyClick(&f.log(), Qt::Key_F10, Qt::ShiftModifier);
    }

    QMenu* menu = f.menu().openMenu();
    QVERIFY(menu);
    QVERIFY(menu->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(menu));

    // Screen readers hear each item by its name; the separators carry none.
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(menu);
    QVERIFY(shown);
    QCOMPARE(shown->text(QAccessible::Name), QStringLiteral("Log"));
    QStringList names;
    QString states;
    for (int i = 0; i < shown->childCount(); ++i) {
        QAccessibleInterface* item = shown->child(i);
        // Skipping separators keeps names and states in step, so both can be compared with the
        // four items.
        if (item->role() == QAccessible::Separator) continue;
        names << item->text(QAccessible::Name);
        states += item->state().disabled ? '0' : '1';
    }
    QCOMPARE(names, (QStringList{"Copy", "Copy all", "Save log as…", "Clear log"}));
    QCOMPARE(states, enabled);

    // A second request while it is open opens no second menu.
    QTest::keyClick(&f.log(), Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(f.menu().openMenu(), menu);

    menu->close();
    // The menu may go and the focus may return only after further events, so both are polled. The
    // image is compared afterwards because the focus can change how the log is drawn.
    QTRY_VERIFY(!f.menu().openMenu());
    QTRY_VERIFY(f.log().hasFocus());
    QCOMPARE(f.form->grab().toImage(), before);
    QCOMPARE(f.log().accessibleName(), QStringLiteral("Log"));
}

void LogMenuTests::eachActionOnAFilledLog_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("chosenRow");  // the line the operator clicks first; -1: none
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("linesAfter");

    const QString untouched = QStringLiteral("earlier clipboard");
    QTest::newRow("Copy: the newest line") << "Copy" << -1 << kTextLine << kExchange;
    QTest::newRow("Copy: the line the operator chose") << "Copy" << 1 << kStateReply << kExchange;
    QTest::newRow("Ctrl+C on the log") << "Ctrl+C" << 0 << kStateRequest << kExchange;
    // Row 2 is chosen to show that the selection does not narrow Copy all. The last line gets a
    // line end too.
    QTest::newRow("Copy all") << "Copy all" << 2 << kExchange.join('\n') + '\n' << kExchange;
    QTest::newRow("Clear log") << "Clear log" << -1 << untouched << QStringList{};
}

void LogMenuTests::eachActionOnAFilledLog()
{
    QFETCH(QString, action);
    QFETCH(int, chosenRow);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, linesAfter);

    LogWindow f;
    QVERIFY(f.showFocused());
    f.exchange();
    QCOMPARE(f.lines(), kExchange);
    if (chosenRow >= 0) f.choose(chosenRow);
    // Set after the row is clicked and before the action: a copy that does nothing would leave
    // this text and fail, while Clear log must leave it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier clipboard"));

    if (action == "Ctrl+C") {
        QTest::keyClick(&f.log(), Qt::Key_C, Qt::ControlModifier);
    } else {
        QAction* item = action == "Copy"       ? f.menu().copyAction
                        : action == "Copy all" ? f.menu().copyAllAction
                                               : f.menu().clearAction;
        QVERIFY(f.pick(item));
    }

    QCOMPARE(clipboardText(), clipboard);
    QCOMPARE(f.lines(), linesAfter);
    QVERIFY(f.platform.messages.empty());
    QCOMPARE(f.form->Edit4->text(), kVersionRequest);  // the displays keep what they show
}

void LogMenuTests::aSavedLogHoldsEachLinesTimeKindAndText_data()
{
    QTest::addColumn<QByteArray>("zone");  // TZ, POSIX form
    QTest::addColumn<QString>("offset");

    QTest::newRow("UTC") << QByteArray("UTC0") << "+00:00";
    // POSIX zones count westwards, so the sign is the reverse of the offset written: XNT-05:45
    // lies east of UTC and gives +05:45. The odd minutes catch an offset cut to whole hours.
    QTest::newRow("east, quarter hours") << QByteArray("XNT-05:45") << "+05:45";
    QTest::newRow("west, half hours") << QByteArray("XWT+03:30") << "-03:30";
}

void LogMenuTests::aSavedLogHoldsEachLinesTimeKindAndText()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, offset);
    const LocalZone local(zone);
    const FreshHome home(/*withDocuments=*/true);

    LogWindow f;
    QVERIFY(f.showFocused());
    // Together with the reading after the exchange this brackets the times the lines may carry.
    // The file is written later, so a line stamped with the time of saving can fall outside.
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    f.exchange();
    const qint64 to = QDateTime::currentMSecsSinceEpoch();

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("session.log"));
    QString offered;
    // Stands in for the file dialog: it keeps the suggested path for the checks below and answers
    // with a path in the temporary folder.
    f.menu().chooseSavePath = [&](const QString& suggested) {
        offered = suggested;
        return path;
    };
    QVERIFY(f.pick(f.menu().saveAction));

    // The dialog offers a name with the time of saving, in the documents folder.
    const QFileInfo suggested(offered);
    QCOMPARE(suggested.absolutePath(),
             QFileInfo(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absoluteFilePath());
    const QRegularExpression defaultName(QStringLiteral("^kestrova-\\d{8}-\\d{6}\\.log$"));
    QVERIFY2(defaultName.match(suggested.fileName()).hasMatch(), qPrintable(offered));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList saved = QString::fromUtf8(file.readAll()).split('\n');
    // For four lines that makes 1 + 4 + 1 = 6 parts; the last is empty because the text ends in a
    // line end.
    QCOMPARE(saved.size(), 1 + kExchange.size() + 1);  // heading, the lines, and the last line's end
    QCOMPARE(saved.first(), QStringLiteral("# KESTROVA V2.21 log, link TCP 127.0.0.1:20108"));
    QVERIFY(saved.last().isEmpty());

    const QRegularExpression localTime(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    QStringList kinds, texts;
    qint64 previous = from;
    for (const QString& line : saved.mid(1, kExchange.size())) {
        const QStringList fields = line.split('\t');
        QCOMPARE(fields.size(), 3);
        QVERIFY2(localTime.match(fields[0]).hasMatch(), qPrintable(fields[0]));
        QVERIFY2(fields[0].endsWith(offset), qPrintable(fields[0]));
        const QDateTime at = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
        QVERIFY2(at.isValid(), qPrintable(fields[0]));
        // The offset written is the local one at that time.
        QCOMPARE(at.offsetFromUtc(), at.toLocalTime().offsetFromUtc());
        // The lower bound moves up with each line, so the times must not run backwards, though two
        // lines may share a millisecond.
        QVERIFY(at.toMSecsSinceEpoch() >= previous && at.toMSecsSinceEpoch() <= to);
        previous = at.toMSecsSinceEpoch();
        kinds << fields[1];
        texts << fields[2];
    }
    QCOMPARE(kinds, kExchangeKinds);
    QCOMPARE(texts, kExchange);
    QCOMPARE(f.lines(), kExchange);
    QVERIFY(f.platform.messages.empty());
}

void LogMenuTests::aSavedLogNamesTheLinkAsItIsWhenSaved_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("heading");

    QTest::newRow("no link") << "none" << "# KESTROVA V2.21 log, no link";
    QTest::newRow("TCP") << "tcp" << "# KESTROVA V2.21 log, link TCP 127.0.0.1:20108";
    QTest::newRow("TCP closed again") << "tcp closed" << "# KESTROVA V2.21 log, no link";
    QTest::newRow("COM5 with its device, 19200 chosen")
        << "com5" << "# KESTROVA V2.21 log, link COM5 (/dev/ttyUSB0) at 19200 baud";
    QTest::newRow("COM1, no device known, baud list untouched")
        << "com1" << "# KESTROVA V2.21 log, link COM1 at 9600 baud";
}

void LogMenuTests::aSavedLogNamesTheLinkAsItIsWhenSaved()
{
    QFETCH(QString, link);
    QFETCH(QString, heading);

    // Uses the plain fixture without a link, because each row sets up its own.
    WindowFixture f;
    f.form->setPortListTooltips([](int com) { return com == 5 ? std::string("/dev/ttyUSB0") : std::string(); });
    // Matches both "tcp" and "tcp closed"; the latter then closes the link again with the next
    // click.
    if (link.startsWith("tcp")) f.connectTcp();
    if (link == "tcp closed") f.form->BitBtn3->click();
    if (link == "com5") {
        // The baud rate is picked before the port is opened, so the link comes up with it; the
        // heading expects index 2 to be 19200.
        f.form->ComboBox3->setCurrentIndex(2);
        f.rig.openCom5();
    }
    if (link == "com1") f.form->BitBtn2->click();
    QVERIFY(f.platform.messages.empty());

    // Asks for the text directly, without menu or file. The log is empty here, so the heading and
    // its line end are all there is.
    const QString saved = QString::fromUtf8(f.form->ListBox1Menu->fileText());
    QCOMPARE(saved, heading + '\n');
}

void LogMenuTests::savingEndsInAWholeFileOrInOneErrorBoxAndNoFile_data()
{
    QTest::addColumn<QString>("target");  // in a fresh folder; empty: the dialog is cancelled
    QTest::addColumn<QString>("earlier");  // an earlier file of the target's name, or a file in its folder's place
    // Three cases share this column: 0 for a saved file, -1 for a cancelled dialog, and a positive
    // errno for a failure whose reason is shown.
    QTest::addColumn<int>("error");        // errno of the reason shown; 0: saved

    QTest::newRow("a new file") << "new.log" << "" << 0;
    QTest::newRow("an earlier file replaced") << "old.log" << "old.log" << 0;
    QTest::newRow("dialog cancelled") << "" << "" << -1;
    QTest::newRow("its folder does not exist") << "gone/new.log" << "" << ENOENT;
    // "plain" is created as a file first, so the path runs through something that is not a folder,
    // and the error is ENOTDIR instead of ENOENT.
    QTest::newRow("a file in place of its folder") << "plain/new.log" << "plain" << ENOTDIR;
}

void LogMenuTests::savingEndsInAWholeFileOrInOneErrorBoxAndNoFile()
{
    QFETCH(QString, target);
    QFETCH(QString, earlier);
    QFETCH(int, error);

    LogWindow f;
    QVERIFY(f.showFocused());
    f.exchange();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray earlierText = "an earlier file\n";
    if (!earlier.isEmpty()) {
        QFile file(folder.filePath(earlier));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlierText);
    }
    // Reads the folder anew at each call and includes hidden and system entries, so that a
    // temporary file left by saving is noticed.
    const auto entries = [&] {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList entriesBefore = entries();
    const QString path = target.isEmpty() ? QString() : folder.filePath(target);
    // An empty path is what a cancelled dialog gives.
    f.menu().chooseSavePath = [&](const QString&) { return path; };

    QVERIFY(f.pick(f.menu().saveAction));

    QCOMPARE(f.lines(), kExchange);  // nothing of the log is lost, whatever happened
    if (error == 0) {
        QVERIFY(f.platform.messages.empty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> saved = file.readAll().split('\n');
        QCOMPARE(saved.size(), 1 + kExchange.size() + 1);
        QVERIFY(saved.first().startsWith("# KESTROVA V2.21 log"));
        // The heading is at index 0, so index 4, the size of the exchange, is its last line.
        QVERIFY(saved[kExchange.size()].endsWith("\tRX?\t" + kTextLine.toUtf8()));
        QStringList expected = entriesBefore;
        // Replacing a file adds no entry. A new name is appended and the list sorted, because
        // entries() comes back in name order.
        if (!expected.contains(target)) expected << target;
        expected.sort();
        QCOMPARE(entries(), expected);  // no temporary file left beside it
        return;
    }
    if (error < 0) {  // cancelled
        QVERIFY(f.platform.messages.empty());
        QCOMPARE(entries(), entriesBefore);
        return;
    }
    QCOMPARE(f.platform.messages.size(), std::size_t{1});
    const auto& box = f.platform.messages.front();
    QCOMPARE(box.icon, platform::MessageIcon::Error);
#ifdef Q_OS_WIN
    // Windows gives its own reason (a system error, not errno): the one opening that path gives.
    QFile probe(path);
    // The probe has to fail as the save did; it is there for its reason text and must not create
    // the file.
    QVERIFY(!probe.open(QIODevice::WriteOnly));
    const QString reason = probe.errorString();
#else
    const QString reason = qt_error_string(error);
#endif
    QCOMPARE(QString::fromStdString(box.text),
             QStringLiteral("Could not save the log to %1: %2").arg(QDir::toNativeSeparators(path), reason));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(entries(), entriesBefore);
    // In the row with a file in place of the folder, that file must come through the failed save
    // with its content unchanged.
    if (!earlier.isEmpty()) {
        QFile file(folder.filePath(earlier));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlierText);
    }
}

void LogMenuTests::afterClearTheNextLinesAreSelectedAsTheFirstAdditionsAre_data()
{
    QTest::addColumn<int>("chosenRow");  // the line chosen before clearing; -1: the newest stays selected
    QTest::addColumn<int>("clears");

    QTest::newRow("newest line selected") << -1 << 1;
    QTest::newRow("an earlier line chosen") << 1 << 1;
    QTest::newRow("cleared twice") << 0 << 2;
}

void LogMenuTests::afterClearTheNextLinesAreSelectedAsTheFirstAdditionsAre()
{
    QFETCH(int, chosenRow);
    QFETCH(int, clears);

    LogWindow f;
    QVERIFY(f.showFocused());
    f.exchange();
    if (chosenRow >= 0) f.choose(chosenRow);
    for (int i = 0; i < clears; ++i) {
        // Clear log is disabled while the log is empty, so without new lines the second pick would
        // return false.
        if (i > 0) f.exchange();
        QVERIFY(f.pick(f.menu().clearAction));
        QCOMPARE(f.log().count(), 0);
        // With no lines left there is no selection, which is -1; an index kept from before would
        // point at a row that no longer exists.
        QCOMPARE(f.log().itemIndex(), -1);
    }

    f.click(f.form->Button7);
    QCOMPARE(f.lines(), QStringList{kStateRequest});
    // The selection follows the newest line again, to 0 and then to 1 after the reply, even when
    // an older line had been chosen before clearing.
    QCOMPARE(f.log().itemIndex(), 0);
    f.receive(bytes("68 01 00 02 F6 FA 0F 16"));
    f.platform.advance(protocol::kAssemblyWindowMs);
    QCOMPARE(f.lines(), (QStringList{kStateRequest, kStateReply}));
    QCOMPARE(f.log().itemIndex(), 1);
    QCOMPARE(f.log().verticalScrollBar()->value(), 0);
}

void LogMenuTests::saveLogAsWorksAgainAndAgainThroughTheFileDialog_data()
{
    QTest::addColumn<QString>("way");

    QTest::newRow("by mouse") << "mouse";
    QTest::newRow("by keyboard") << "keyboard";
}

// Each Save log as… runs the file dialog's own event loop from the menu's
// item; the menu and its items must still be there for the next one.
void LogMenuTests::saveLogAsWorksAgainAndAgainThroughTheFileDialog()
{
    QFETCH(QString, way);

    const FreshHome home(/*withDocuments=*/false);
    LogWindow f;
    QVERIFY(f.showFocused());
    f.exchange();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    testing::ModalAnswers answers;

    // An empty string cancels the dialog. Saves and cancellations alternate, so each is followed
    // by a further opening, apart from the final save.
    const QStringList answered{folder.filePath("first.log"), QString(), folder.filePath("third.log"), QString(),
                               folder.filePath("fifth.log")};
    for (const QString& path : answered) {
        // The answer has to be queued first: the dialog runs its own event loop inside the menu
        // action, and the test gets control back only after it closes.
        answers.saveAs(path);
        QVERIFY(way == "mouse" ? f.clickItem(f.menu().saveAction) : f.pick(f.menu().saveAction));
        // An answer still pending means that no dialog came up to use it, even if the menu itself
        // closed.
        QVERIFY2(answers.pending() == 0, "Save log as… opened no file dialog");
        QCOMPARE(f.lines(), kExchange);
        QVERIFY(f.showFocused());  // as a window manager does once the dialog is gone
    }

    QCOMPARE(answers.dialogsAnswered, int(answered.size()));
    // The five rounds leave three files, so the two cancelled ones wrote nothing. The names are in
    // the order entryList sorts them, not the order of saving.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"fifth.log", "first.log", "third.log"}));
    for (const char* name : {"first.log", "third.log", "fifth.log"}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> saved = file.readAll().split('\n');
        QCOMPARE(saved.size(), 1 + kExchange.size() + 1);
        QCOMPARE(saved.first(), QByteArray("# KESTROVA V2.21 log, link TCP 127.0.0.1:20108"));
        for (int i = 0; i < kExchange.size(); ++i)
            QVERIFY(saved[i + 1].endsWith('\t' + kExchangeKinds[i].toUtf8() + '\t' + kExchange[i].toUtf8()));
    }
    QVERIFY(f.platform.messages.empty());
    // The dialog starts in the home folder here, so a file saved under the suggested name instead
    // of the chosen one would turn up there.
    QVERIFY(QDir(home.path()).entryList(QDir::Files).isEmpty());

    // And the menu still opens and works.
    QGuiApplication::clipboard()->clear();
    QVERIFY(f.pick(f.menu().copyAllAction));
    QCOMPARE(clipboardText(), kExchange.join('\n') + '\n');
}

void LogMenuTests::theSaveDialogStartsInDocumentsOrHomeNeverTheWorkingFolder_data()
{
    QTest::addColumn<bool>("documents");  // the home folder has a documents folder
    QTest::addColumn<QString>("folder");  // relative to the home folder

    QTest::newRow("documents folder") << true << "Documents";
    QTest::newRow("no documents folder: home") << false << "";
}

void LogMenuTests::theSaveDialogStartsInDocumentsOrHomeNeverTheWorkingFolder()
{
    QFETCH(bool, documents);
    QFETCH(QString, folder);

    const FreshHome home(documents);
#ifdef Q_OS_WIN
    // Windows keeps the documents folder in its table of known folders, which
    // no environment variable moves, and every profile has one.
    if (!documents) QSKIP("every Windows profile has a documents folder");
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#else
    // With an empty folder name this stays the home folder itself.
    const QString expected = QDir(home.path()).filePath(folder);
#endif
    QVERIFY(QFileInfo(expected).isDir());
    // If the expected folder were also the working folder, a suggestion that merely used the
    // working folder would pass.
    QVERIFY(QDir::currentPath() != QDir(expected).absolutePath());

    const QFileInfo suggested(ui::LogMenu::defaultSavePath());
    // Both sides go through absolutePath, so a trailing slash in the expected path makes no
    // difference.
    QCOMPARE(suggested.absolutePath(), QDir(expected).absolutePath());
}

QTEST_MAIN(LogMenuTests)
#include "tst_log_menu.moc"
