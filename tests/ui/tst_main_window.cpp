// The operator's window as first shown: its controls, their texts, values and
// places, what lies above what, and how screen readers see it.
#include "window_fixture.h"

#include "testing/wine_departures.h"

#include "ui/widgets/button.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/group_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"
#include "ui/widgets/radio_group.h"
#include "ui/window_placement.h"

#include <QAccessible>
#include <QFontInfo>
#include <QStringList>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>

using namespace kestrova;
using kestrova::test::WindowFixture;

namespace {

// Turns a control's visible text into a string whatever its class, by trying one cast after
// another. A control of no listed kind yields a marker text, so a wrong row in the table fails
// with a readable comparison.
QString textOf(QWidget* w)
{
    if (auto* label = qobject_cast<widgets::TLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    if (auto* spin = qobject_cast<widgets::TSpinEdit*>(w)) return spin->text();
    // RadioGroup1's title is also read here, since its row in the table expects "Select" and no
    // earlier cast returns it.
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    // A page does not hold its own caption; the tab widget does. QTabWidget keeps its pages inside
    // an internal stacked widget, so the tab widget is two parents up from the page, not one.
    if (auto* sheet = qobject_cast<widgets::TTabSheet*>(w)) {
        auto* pages = qobject_cast<QTabWidget*>(sheet->parentWidget()->parentWidget());
        return pages->tabText(pages->indexOf(sheet));
    }
    return QStringLiteral("<no text>");
}

// Gives the selected index as text, with "-1" standing for no selection. For combo boxes this is
// the widget's own itemIndex(), which can differ from what the edit line suggests: ComboBox3
// starts with "9600" showing and index -1.
QString selectedOf(QWidget* w)
{
    if (auto* combo = qobject_cast<widgets::TComboBox*>(w)) return QString::number(combo->itemIndex());
    if (auto* list = qobject_cast<widgets::TListBox*>(w)) return QString::number(list->itemIndex());
    if (auto* radio = qobject_cast<widgets::TRadioGroup*>(w)) return QString::number(radio->itemIndex());
    if (auto* pages = qobject_cast<QTabWidget*>(w)) return QString::number(pages->currentIndex());
    return QStringLiteral("<no selection>");
}

// Reduces every kind of property to a string, so that one three-column table can describe the
// whole window. The aspects "value", "checked", "lines" and "entries" presuppose a control of the
// matching class, so a new row must pair them accordingly.
QString aspectOf(QWidget* w, const QString& aspect)
{
    const auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    if (aspect == QLatin1String("text")) return textOf(w);
    if (aspect == QLatin1String("value")) return QString::number(qobject_cast<widgets::TSpinEdit*>(w)->value());
    if (aspect == QLatin1String("checked")) return yesNo(qobject_cast<QAbstractButton*>(w)->isChecked());
    if (aspect == QLatin1String("enabled")) return yesNo(w->isEnabled());
    if (aspect == QLatin1String("selected")) return selectedOf(w);
    if (aspect == QLatin1String("lines")) return QString::number(qobject_cast<widgets::TListBox*>(w)->count());
    if (aspect == QLatin1String("entries")) return QString::number(qobject_cast<QComboBox*>(w)->count());
    if (aspect == QLatin1String("bold")) return yesNo(w->font().bold());
    // pixelSize() is -1 for a font set in points, so a "pixels" row also asserts that the font was
    // given its size in pixels.
    if (aspect == QLatin1String("pixels")) return QString::number(w->font().pixelSize());
    // QFontInfo describes the font that was actually matched, while font() only repeats the
    // request. The row therefore fails if a proportional face is substituted for the one asked
    // for.
    if (aspect == QLatin1String("fixed pitch")) return yesNo(QFontInfo(w->font()).fixedPitch());
    // name() returns the colour as lower-case "#rrggbb", the form the expected values must take. A
    // control that is neither of these two classes falls through to the unknown-aspect text.
    if (aspect == QLatin1String("colour")) {
        if (auto* label = qobject_cast<widgets::TLabel*>(w)) return label->fontColor().name();
        if (auto* button = qobject_cast<widgets::TBitBtn*>(w)) return button->fontColor().name();
    }
    return QStringLiteral("<unknown aspect %1>").arg(aspect);
}

// The search is recursive, so controls nested in frames and pages are found as well. It returns
// null when no such name exists; callers check this before using the pointer.
QWidget* control(ui::TForm1& form, const QString& name)
{
    return form.findChild<QWidget*>(name);
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. Tests that need a window build their own WindowFixture, so nothing one
// test does to the window carries over to the next.
class MainWindowTests : public QObject {
    Q_OBJECT

private slots:
    void firstShownState_data();
    void firstShownState();
    void timersAtStart();
    void windowSettings();
    void windowOpensOnTheScreen_data();
    void windowOpensOnTheScreen();
    void controlsSitWhereTheDefinitionPutsThem_data();
    void controlsSitWhereTheDefinitionPutsThem();
    void controlsInTheLinkFramesLieAboveThem();
    void controlsInsideThePageControlAreaAreNeverSeen();
    void resizingMovesNoControl();
    void everyControlDrawsInAFaceItAsksFor();
    void everyCaptionFitsItsControl();
    void screenReadersFindControlsByName_data();
    void screenReadersFindControlsByName();
    void relayPageAndItsControlsShowTheHint();
    void lettersTypedIntoAnySpinEditAreRefusedWithABeep();
    void portListEntriesNameTheirDevice();
    void exitClosesTheWindowWithARequestPending();
    void exitGlyphIsDrawnAtEveryScaleItIsShownAt();
};

void MainWindowTests::firstShownState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const char* aspect, const QString& expected) {
        // The row's tag combines control and aspect, as in "Label1 colour", because most controls
        // appear several times and a tag should identify a single failing row.
        QTest::addRow("%s %s", name, aspect) << QString::fromLatin1(name) << QString::fromLatin1(aspect) << expected;
    };

    // Status line, displays, log.
    row("Label1", "text", "");
    row("Label1", "colour", "#ff0000");
    row("Label1", "bold", "yes");
    row("Label1", "pixels", "16");
    row("Edit4", "text", "");
    row("Edit4", "enabled", "no");
    row("Edit5", "text", "");
    row("Edit5", "enabled", "no");
    row("Edit5", "fixed pitch", "yes");
    row("ListBox1", "lines", "0");
    row("ListBox1", "selected", "-1");
    row("ListBox1", "fixed pitch", "yes");
    // One space, not an empty string; the comparison is exact, so the two are different states.
    row("Label7", "text", " ");
    // Spin edits.
    row("SpinEdit4", "value", "1");
    row("SpinEdit4", "text", "1");
    row("SpinEdit1", "value", "500");
    row("sp", "value", "1");
    // Pages.
    row("PageControl1", "selected", "0");
    row("TabSheet1", "text", "Set");
    // The trailing space belongs to the caption and is compared too. The accessible name of the
    // same page is expected with it as well.
    row("TabSheet3", "text", "Operation Relay ");
    row("TabSheet4", "text", "State");
    row("ComboBox1", "selected", "1");
    row("ComboBox1", "text", "9600BPS");
    row("ComboBox1", "entries", "6");
    row("CheckBox33", "checked", "yes");
    row("CheckBox34", "checked", "no");
    row("CheckBox35", "checked", "no");
    row("CheckBox36", "checked", "no");
    row("RadioGroup1", "selected", "0");
    // Two rows for each of the eight boxes, 16 in all: they start unticked but can still be
    // operated.
    for (const char* box : {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6",
                            "CheckBox7", "CheckBox8"}) {
        row(box, "checked", "no");
        row(box, "enabled", "yes");
    }
    // Serial link closed.
    row("BitBtn2", "text", "Open com");
    row("BitBtn2", "colour", "#0000ff");
    row("BitBtn2", "bold", "yes");
    row("BitBtn2", "pixels", "13");
    row("BitBtn2", "enabled", "yes");
    row("ComboBox2", "selected", "0");
    row("ComboBox2", "text", "COM1");
    row("ComboBox2", "entries", "14");
    row("ComboBox2", "pixels", "12");
    // The edit line shows a rate although no entry is selected. Code that needs the rate at start
    // cannot get it from the index, and selecting an entry to tidy this up would break the row.
    row("ComboBox3", "selected", "-1");
    row("ComboBox3", "text", "9600");
    row("ComboBox3", "entries", "6");
    // TCP link down.
    row("BitBtn3", "text", "Connect TCP");
    row("BitBtn3", "colour", "#0000ff");
    row("BitBtn3", "bold", "yes");
    row("BitBtn3", "pixels", "13");
    row("BitBtn3", "enabled", "yes");
    row("Edit2", "text", "192.168.1.100");
    row("Edit2", "pixels", "13");
    row("Edit1", "text", "20108");
    // Static captions.
    row("BitBtn1", "text", "Exit");
    row("BitBtn1", "bold", "yes");
    row("BitBtn1", "pixels", "16");
    row("GroupBox4", "text", "TCP/IP");
    row("grp1", "text", "COM");
    row("GroupBox1", "text", "Set ID");
    row("GroupBox2", "text", "Set Baudrate");
    row("GroupBox3", "text", "ON or OFF Relay");
    row("GroupBox5", "text", "INPUT STATE");
    row("GroupBox6", "text", "RELAY STATE");
    row("RadioGroup1", "text", "Select");
    row("Button1", "text", "Begin Set");
    row("Button3", "text", "Begin Set");
    row("Button5", "text", "Start");
    row("R", "text", "Read Version");
    row("Button7", "text", "Read State");
    row("Button2", "enabled", "yes");
    row("Label2", "text", "Device ID");
    row("Label3", "text", "Target Port");
    row("Label5", "text", "Target IP");
    row("Label15", "text", "Out time");
    row("Label4", "text", "ms");
    row("Label8", "text", "Send Data");
    row("Label9", "text", "Received data");
}

// Builds a fresh window for each row, which keeps rows independent of one another. The null check
// has to come before aspectOf(), which uses the pointer at once; on failure QVERIFY2 leaves the
// function.
void MainWindowTests::firstShownState()
{
    QFETCH(QString, name);
    QFETCH(QString, aspect);
    QFETCH(QString, expected);

    WindowFixture f;
    QVERIFY(f.show());
    QWidget* w = control(*f.form, name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(aspectOf(w, aspect), expected);
}

// Checks that nothing is in progress on a new window: no command pending, no TCP link, and both
// transaction timers stopped. Timer1 already holds 500, the same number that SpinEdit1 shows at
// start. The next tick must fall exactly at the poll interval, so a timer due earlier would be
// noticed.
void MainWindowTests::timersAtStart()
{
    WindowFixture f;
    QVERIFY(f.show());
    QCOMPARE(f.transactions().Timer1.Interval(), 500);
    QVERIFY(!f.transactions().Timer1.Enabled());
    QVERIFY(!f.assembly().Timer2.Enabled());
    // The only timer running is the serial component's poll, from creation on.
    QCOMPARE(f.platform.nextTickAt(), static_cast<std::int64_t>(links::TComm::kPollIntervalMs));
    QCOMPARE(f.state().PendingCommand, 0);
    QVERIFY(!f.state().TcpLinkUp);
}

// The position is checked by containment and not by value, because it depends on the screen. On
// 800 x 600 the right edge would be at 337 + 632 = 969 and the bottom at 293 + 452 = 745, so the
// rule tabled for windowOpensOnTheScreen moves the window to (168, 148).
void MainWindowTests::windowSettings()
{
    WindowFixture f;
    // The definition's place, moved onto the screen where it is too small
    // (the offscreen platform's is 800 x 600; windowOpensOnTheScreen has the rule).
    QVERIFY(f.form->screen()->availableGeometry().contains(f.form->geometry()));
    QVERIFY(f.show());
    QCOMPARE(f.form->windowTitle(), QStringLiteral("KESTROVA V2.21"));
    QCOMPARE(f.form->size(), QSize(632, 452));
    QCOMPARE(f.form->objectName(), QStringLiteral("Form1"));
    // Compares two roles of the same palette instead of a fixed colour, so the check holds under
    // whichever system colours the test runs.
    QCOMPARE(f.form->palette().color(QPalette::Window), f.form->palette().color(QPalette::Button));
    QCOMPARE(f.form->font().pixelSize(), 16);
    QVERIFY(!f.form->font().bold());
}

void MainWindowTests::windowOpensOnTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    // Screens in device-independent pixels, less the taskbar.
    QTest::newRow("1920 x 1080 at 100 %") << QRect(0, 0, 1920, 1040) << QPoint(337, 293);
    // 293 + 452 = 745 equals the available height exactly, and 337 + 632 = 969 is within 1024.
    // Touching the edge counts as fitting, so the window stays where it is.
    QTest::newRow("1024 x 768, just holds it") << QRect(0, 0, 1024, 745) << QPoint(337, 293);
    // Too far right and too low: the window moves back until its edges meet those of the area,
    // giving x = 911 - 632 = 279 and y = 485 - 452 = 33.
    QTest::newRow("1366 x 768 at 150 %") << QRect(0, 0, 911, 485) << QPoint(279, 33);
    // The area begins at x = 400, to the right of the wanted 337, so x is raised to 400. The
    // height is sufficient and y is unchanged.
    QTest::newRow("taskbar on the left") << QRect(400, 0, 1520, 1040) << QPoint(400, 293);
    // The right edge of this area is at x = 0, so x becomes 0 - 632 = -632. Negative coordinates
    // are valid here and must not be clamped to zero.
    QTest::newRow("screen left of the primary") << QRect(-1280, 0, 1280, 984) << QPoint(-632, 293);
    // Aligning the far edges would give 600 - 632 = -32 and 400 - 452 = -52. The near edges take
    // precedence, so the top left corner of the window stays reachable.
    QTest::newRow("smaller than the window") << QRect(0, 0, 600, 400) << QPoint(0, 0);
}

// Tests the placing rule as a plain calculation on rectangles, with no window and no real screen,
// so screen layouts the test machine lacks can be covered.
void MainWindowTests::windowOpensOnTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(ui::placeWithin(QRect(QPoint(337, 293), QSize(632, 452)), available), placed);
}

// Positions are relative to each control's parent, as geometry() reports them, and so are not
// comparable across frames. CheckBox5 to CheckBox8, for example, have places that fall within
// GroupBox6's own rectangle of 48, 136, 273 x 49: they are laid out beside that frame and not as
// its children.
void MainWindowTests::controlsSitWhereTheDefinitionPutsThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");  // width -1: a label, sized to its text
    const auto row = [](const char* name, int x, int y, int w, int h) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h);
    };
    const auto label = [](const char* name, int x, int y) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(QPoint(x, y), QSize(-1, -1));
    };

    row("GroupBox4", 8, 8, 113, 177);
    row("BitBtn3", 4, 24, 101, 25);
    label("Label3", 8, 64);
    label("Label5", 8, 120);
    row("Edit1", 16, 96, 81, 28);
    row("Edit2", 10, 152, 97, 24);
    row("grp1", 128, 8, 97, 121);
    row("BitBtn2", 136, 32, 81, 25);
    row("ComboBox2", 136, 67, 73, 21);
    row("ComboBox3", 136, 96, 73, 24);
    label("Label2", 136, 136);
    row("SpinEdit4", 136, 160, 73, 26);
    row("BitBtn1", 8, 240, 83, 25);
    label("Label15", 102, 245);
    row("SpinEdit1", 168, 240, 73, 30);
    label("Label4", 246, 244);
    label("Label1", 288, 248);
    label("Label8", 8, 296);
    row("Edit4", 120, 296, 481, 24);
    label("Label9", 8, 328);
    row("Edit5", 120, 328, 481, 20);
    row("ListBox1", 8, 360, 601, 97);
    row("Button25", 496, 120, 75, 25);
    row("Button2", 496, 184, 81, 25);
    label("Label11", 464, 120);
    row("PageControl1", 232, 8, 385, 225);
    row("GroupBox1", 16, 16, 145, 137);
    row("sp", 32, 48, 57, 30);
    row("Button1", 24, 96, 89, 25);
    row("GroupBox2", 176, 16, 185, 137);
    row("ComboBox1", 16, 32, 145, 28);
    row("Button3", 40, 96, 89, 25);
    row("GroupBox3", 48, 16, 281, 161);
    row("CheckBox33", 8, 24, 97, 17);
    row("CheckBox34", 8, 42, 97, 17);
    row("CheckBox35", 8, 61, 97, 17);
    row("CheckBox36", 8, 80, 97, 17);
    row("RadioGroup1", 144, 24, 113, 73);
    row("Button5", 72, 112, 89, 33);
    row("R", 48, 8, 105, 25);
    row("Button7", 48, 40, 105, 25);
    label("Label7", 184, 16);
    row("GroupBox5", 48, 72, 273, 57);
    row("CheckBox1", 8, 24, 57, 17);
    row("CheckBox2", 80, 24, 49, 17);
    row("CheckBox3", 144, 24, 57, 17);
    row("CheckBox4", 208, 24, 57, 17);
    row("GroupBox6", 48, 136, 273, 49);
    row("CheckBox5", 56, 160, 65, 17);
    row("CheckBox6", 120, 160, 57, 17);
    row("CheckBox7", 184, 160, 65, 17);
    row("CheckBox8", 248, 160, 65, 17);
}

void MainWindowTests::controlsSitWhereTheDefinitionPutsThem()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);

    WindowFixture f;
    QVERIFY(f.show());
    QWidget* w = control(*f.form, name);
    QVERIFY2(w, qPrintable(name));
    // A label's extent follows its text and font, so only its corner is fixed by the table. The
    // width of -1 set by the label helper selects this case.
    if (place.width() < 0)
        QCOMPARE(w->pos(), place.topLeft());
    else
        QCOMPARE(w->geometry(), place);
}

// What lies at a control's centre is that control (or a part of it).
static bool isOnTop(ui::TForm1& form, QWidget* w)
{
    // The centre is converted to form coordinates because the control may sit inside a frame.
    // childAt() returns the innermost visible widget at that point, which for a spin edit or an
    // editable combo box can be its inner line edit; the ancestor test accepts that. Nothing at
    // the point gives null and counts as not on top.
    const QPoint centre = w->mapTo(&form, w->rect().center());
    QWidget* hit = form.childAt(centre);
    return hit && (hit == w || w->isAncestorOf(hit));
}

// The window has to be shown first, since childAt() passes over hidden widgets. Were a frame
// stacked above one of these controls, the frame would be hit at the control's centre and the
// check would fail.
void MainWindowTests::controlsInTheLinkFramesLieAboveThem()
{
    WindowFixture f;
    QVERIFY(f.show());
    ui::TForm1& form = *f.form;
    for (QWidget* w : QList<QWidget*>{form.Edit1, form.Edit2, form.BitBtn3, form.BitBtn2, form.ComboBox2,
                                      form.ComboBox3, form.SpinEdit4, form.SpinEdit1})
        QVERIFY2(isOnTop(form, w), qPrintable(w->objectName()));
}

// Repeats the check with each page in front, because a different page puts different widgets over
// the same spot. The three controls lie wholly within the page control's rectangle: Button2, for
// instance, spans x 496 to 577 and y 184 to 209 inside 232 to 617 and 8 to 233.
void MainWindowTests::controlsInsideThePageControlAreaAreNeverSeen()
{
    WindowFixture f;
    QVERIFY(f.show());
    ui::TForm1& form = *f.form;
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        for (QWidget* w : QList<QWidget*>{form.Button25, form.Button2, form.Label11}) {
            QVERIFY(form.PageControl1->geometry().contains(w->geometry()));
            QVERIFY2(!isOnTop(form, w), qPrintable(w->objectName()));
            // Being covered is not enough: what covers the control must be part of the page
            // control, not some other widget that happens to lie there.
            QVERIFY(form.PageControl1->isAncestorOf(form.childAt(w->geometry().center())));
        }
    }
}

// Records the place of every descendant, Qt's inner parts included, then compares by index, so the
// same list must serve both passes. The sizes go below and above the initial one and finally
// return to it.
void MainWindowTests::resizingMovesNoControl()
{
    WindowFixture f;
    QVERIFY(f.show());
    const QList<QWidget*> controls = f.form->findChildren<QWidget*>();
    QList<QRect> before;
    for (QWidget* w : controls) before << w->geometry();

    for (const QSize size : {QSize(300, 200), QSize(1000, 800), QSize(632, 452)}) {
        f.form->resize(size);
        // Lets queued resize and layout events run; without this the comparison could come before
        // any movement had taken place.
        QTest::qWait(0);
        for (qsizetype i = 0; i < controls.size(); ++i)
            QVERIFY2(controls[i]->geometry() == before[i], qPrintable(controls[i]->objectName()));
    }
}

// Each control's text is drawn in one of the families its font names (or a
// stand-in set for it), not in whatever the system falls back to: the caption
// widths measured below are those of the window's own faces.
void MainWindowTests::everyControlDrawsInAFaceItAsksFor()
{
    WindowFixture f;
    QVERIFY(f.show());
    for (QWidget* w : f.form->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->isWindow()) continue;  // Qt's own parts; menus and pop-ups
        QStringList asked;
        for (const QString& family : w->font().families()) asked << family << QFont::substitutes(family);
        const QString drawn = QFontInfo(w->font()).family();
        QVERIFY2(asked.contains(drawn, Qt::CaseInsensitive), qPrintable(QStringLiteral("%1 draws in %2, asked for %3")
                                                       .arg(w->objectName(), drawn, asked.join(QStringLiteral(", ")))));
    }
}

// Estimates the width each caption needs from its font and the style's metrics, then compares it
// with the control's fixed size. Buttons are measured page by page because hidden ones are
// skipped; group titles and tabs need no page in front and are measured once afterwards.
void MainWindowTests::everyCaptionFitsItsControl()
{
    WindowFixture f;
    QVERIFY(f.show());
    for (int page = 0; page < f.form->PageControl1->count(); ++page) {
        f.form->PageControl1->setCurrentIndex(page);
        QTest::qWait(0);
        for (auto* button : f.form->findChildren<QAbstractButton*>()) {
            if (!button->isVisible()) continue;                                     // another page's
            if (button == f.form->Button25 || button == f.form->Button2) continue;  // never seen
            const QFontMetrics metrics(button->font());
            int needed = metrics.horizontalAdvance(widgets::TLabel::shownText(button->text()));
            // The indicator and its gap take room beside the text. Radio buttons are measured with
            // the check box metrics too.
            if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
                needed += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                          button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
            } else {
                // A push button loses a frame on both sides, and one with an icon also loses the
                // icon's width and a 4 pixel gap.
                needed += 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
                if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
            }
            const QString what = QStringLiteral("%1 \"%2\" needs %3 x %4 of %5 x %6")
                                     .arg(button->objectName(), button->text())
                                     .arg(needed)
                                     .arg(metrics.height())
                                     .arg(button->width())
                                     .arg(button->height());
            QVERIFY2(needed <= button->width() + wine::captionOverhangPx(), qPrintable(what));
            // Two pixels of line height may spill over, so a 17 pixel high check box accepts a
            // font up to 19 pixels high.
            QVERIFY2(metrics.height() <= button->height() + 2, qPrintable(what));
        }
    }
    for (auto* group : f.form->findChildren<QGroupBox*>()) {
        // 12 pixels are reserved besides the title. grp1, 97 wide, therefore leaves 85 for "COM".
        const int needed = 8 + 4 + QFontMetrics(group->font()).horizontalAdvance(group->title());
        QVERIFY2(needed <= group->width(), qPrintable(group->objectName()));
    }
    // Each page's tab shows its whole caption.
    QTabBar* tabs = f.form->PageControl1->tabBar();
    // The comparison is strict, so a caption exactly as wide as its tab fails: the tab must leave
    // some room around the text.
    for (int i = 0; i < tabs->count(); ++i)
        QVERIFY(tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) < tabs->tabRect(i).width());
    // The pages' contents fit in the page area.
    for (QWidget* w : QList<QWidget*>{f.form->GroupBox2, f.form->GroupBox3, f.form->GroupBox6, f.form->CheckBox8})
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(w->objectName()));
}

// Input fields carry no caption of their own, so each must be announced by other words: Edit1 by
// the text Label3 shows, sp by the title of GroupBox1. A caption changed in the window has to be
// changed here as well.
void MainWindowTests::screenReadersFindControlsByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("Edit1") << "Edit1" << "Target Port";
    QTest::newRow("Edit2") << "Edit2" << "Target IP";
    QTest::newRow("SpinEdit4") << "SpinEdit4" << "Device ID";
    QTest::newRow("SpinEdit1") << "SpinEdit1" << "Out time";
    QTest::newRow("Edit4") << "Edit4" << "Send Data";
    QTest::newRow("Edit5") << "Edit5" << "Received data";
    QTest::newRow("sp") << "sp" << "Set ID";
    QTest::newRow("ComboBox1") << "ComboBox1" << "Set Baudrate";
    QTest::newRow("ComboBox2") << "ComboBox2" << "COM port";
    QTest::newRow("ComboBox3") << "ComboBox3" << "COM baud rate";
    QTest::newRow("ListBox1") << "ListBox1" << "Log";
    QTest::newRow("BitBtn3") << "BitBtn3" << "Connect TCP";
    QTest::newRow("BitBtn1") << "BitBtn1" << "Exit";
    QTest::newRow("Button1") << "Button1" << "Begin Set";
    QTest::newRow("CheckBox33") << "CheckBox33" << "OUT0";
    QTest::newRow("CheckBox5") << "CheckBox5" << "RLY0";
    QTest::newRow("GroupBox3") << "GroupBox3" << "ON or OFF Relay";
    QTest::newRow("TabSheet3") << "TabSheet3" << "Operation Relay ";
    QTest::newRow("Label9") << "Label9" << "Received data";
}

void MainWindowTests::screenReadersFindControlsByName()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);

    WindowFixture f;
    QVERIFY(f.show());
    QWidget* w = control(*f.form, name);
    QVERIFY2(w, qPrintable(name));
    // Qt owns the returned interface and keeps it with the widget, so the test does not delete it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a);
    if (qobject_cast<QComboBox*>(w)) {
        // Qt on Linux names an editable combo box by its text; the name the
        // other platforms report is kept, and the description carries it.
        QCOMPARE(w->accessibleName(), accessibleName);
        QCOMPARE(a->text(QAccessible::Description), accessibleName);
    } else {
        QCOMPARE(a->text(QAccessible::Name), accessibleName);
    }
}

// The window is never shown here, so the hints must be in place once the form is built. The search
// covers nested parts too, because the pointer may rest on any of them. The text is compared
// exactly, double spaces included.
void MainWindowTests::relayPageAndItsControlsShowTheHint()
{
    WindowFixture f;
    const QString hint = QStringLiteral("You can use computer to on  same of  relays");
    QCOMPARE(f.form->TabSheet3->toolTip(), hint);
    for (QWidget* w : f.form->TabSheet3->findChildren<QWidget*>())
        QVERIFY2(w->toolTip() == hint, qPrintable(w->objectName()));
    // The hint belongs to the relay page alone; setting it on the whole page control's pages would
    // fail here.
    QVERIFY(f.form->TabSheet1->toolTip().isEmpty());
    QVERIFY(f.form->TabSheet4->toolTip().isEmpty());
}

// The beep count runs on across the three boxes, so it must reach 1, 2 and 3 in turn. A missing
// beep, a second one, or one caused by the End key would all show up.
void MainWindowTests::lettersTypedIntoAnySpinEditAreRefusedWithABeep()
{
    WindowFixture f;
    QVERIFY(f.show());
    int expectedBeeps = 0;
    for (widgets::TSpinEdit* box : {f.form->SpinEdit4, f.form->SpinEdit1, f.form->sp}) {
        const QString before = box->text();
        f.bringToFront(box);
        box->setFocus(Qt::TabFocusReason);
        // Moves the caret to the end and drops any selection, so that the letter is tried as an
        // insertion and does not replace selected text.
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, QStringLiteral("a"));
        QCOMPARE(f.platform.beeps, ++expectedBeeps);
        QCOMPARE(box->text(), before);
    }
}

// The lookup receives the port number, while the list counts from zero: COM5 is item 4. COM1, for
// which the lookup returns an empty string, must get no tooltip at all.
void MainWindowTests::portListEntriesNameTheirDevice()
{
    WindowFixture f;
    f.form->setPortListTooltips([](int com) { return com == 5 ? std::string("/dev/ttyUSB0") : std::string(); });
    // Only the beginning is compared, so the wording after the colon can change without touching
    // this test.
    QVERIFY(f.form->ComboBox2->itemData(4, Qt::ToolTipRole).toString().startsWith(QStringLiteral("COM5 — /dev/ttyUSB0: ")));
    QVERIFY(f.form->ComboBox2->itemData(0, Qt::ToolTipRole).toString().isEmpty());
}

// A request is first put under way, which the running Timer1 confirms; otherwise the test would
// only show that an idle window closes. The single frame counted at the end is the one from
// Button7, and no message may hold up the exit.
void MainWindowTests::exitClosesTheWindowWithARequestPending()
{
    WindowFixture f(/*withLink=*/true);
    QVERIFY(f.show());
    f.click(f.form->Button7);
    QVERIFY(f.transactions().Timer1.Enabled());

    f.click(f.form->BitBtn1);
    QVERIFY(!f.form->isVisible());
    QCOMPARE(f.frames().size(), 1);  // nothing more is sent on the way out
    QVERIFY(f.platform.messages.empty());
}

// The figure has the pixels each screen scale needs, a clear background, and a
// greyed picture for a disabled button.
void MainWindowTests::exitGlyphIsDrawnAtEveryScaleItIsShownAt()
{
    WindowFixture f;
    const QIcon glyph = f.form->BitBtn1->icon();
    for (const qreal scale : {1.0, 1.25, 1.5, 2.0}) {
        // The second argument is the device pixel ratio, so the image is in real pixels: 16 x 16
        // at scale 1, 20 x 20 at 1.25, 24 x 24 at 1.5 and 32 x 32 at 2.
        const QImage normal = glyph.pixmap(QSize(16, 16), scale).toImage();
        const int side = qRound(16 * scale);
        QCOMPARE(normal.size(), QSize(side, side));
        for (const QPoint corner : {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1)})
            QCOMPARE(qAlpha(normal.pixel(corner)), 0);
        // The sample point scales with the picture and is rounded to a pixel: (10, 3) at scale 1
        // and (19, 6) at scale 2. It must be opaque and mostly green there, so an empty or
        // misplaced drawing fails.
        const QColor head = normal.pixelColor(QPointF(9.5 * scale, 2.8 * scale).toPoint());
        QVERIFY2(head.green() > 100 && head.red() < 50 && head.alpha() == 255, qPrintable(head.name(QColor::HexArgb)));
        QVERIFY(glyph.pixmap(QSize(16, 16), scale, QIcon::Disabled).toImage() != normal);
    }
}

// Supplies main() with an application object and runs the slots. The class with Q_OBJECT is
// defined in this source file and not in a header, so the generated moc code has to be included
// after it.
QTEST_MAIN(MainWindowTests)
#include "tst_main_window.moc"
