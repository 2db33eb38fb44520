// The control stand-ins, each in a small active window of its own, driven by
// keys and mouse as the operator would.
#include "ui/widgets/button.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"
#include "ui/widgets/log_file.h"
#include "ui/widgets/radio_group.h"
#include "ui/widgets/spin_edit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHoverEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <iterator>

using namespace kestrova::widgets;

namespace {

// An active window holding the control under test and a box elsewhere that
// the focus can move to.
struct Window {
    // Declared before the box below, whose initialiser takes its address. The window owns the
    // controls made with it as parent and deletes them, so the tests never do.
    QWidget top;
    QLineEdit* elsewhere = new QLineEdit(&top);

    Window() { top.resize(400, 300); }

    // Makes the window active, without which key presses and focus changes do not reach the
    // controls. Controls have to be created before this call, as a child added to a visible window
    // stays hidden. Returns false if the window does not become active in time, so callers wrap it
    // in QVERIFY.
    bool show()
    {
        // Placed at x 300, to the right of the controls under test, which are at most 280 wide, so
        // that it never covers them.
        elsewhere->setGeometry(300, 0, 80, 24);
        top.show();
        top.activateWindow();
        return QTest::qWaitForWindowActive(&top);
    }
};

// Replaces the box's text by typing: select all, erase, type.
void typeInto(TSpinEdit& box, const QString& text)
{
    box.setFocus(Qt::TabFocusReason);
    box.selectAll();
    // Erasing is a step of its own, so that an empty text leaves an empty box; keyClicks would
    // then send nothing and the old text would stay.
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClicks(&box, text);
}

}  // namespace

// Every test makes its own controls. What they share is the default locale, set once before the
// first test, and the clipboard, which each pasting test fills for itself just before use.
class WidgetTests : public QObject {
    Q_OBJECT

private slots:
    // Fixes the decimal separator as a point. The rows that type "." or "1.5" would otherwise
    // depend on the language of the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void spinEditReadsTypedTextAndClampsOnlyNumbersWhenFocusLeaves_data();
    void spinEditReadsTypedTextAndClampsOnlyNumbersWhenFocusLeaves();
    void spinEditClampsWhatCodeSets();
    void spinEditArrowsStepFromTheValueReadAndClamp_data();
    void spinEditArrowsStepFromTheValueReadAndClamp();
    void spinEditRefusesOtherKeysWithABeepButTakesPastedText();
    void spinEditTellsAssistiveToolsTheValueShownAndItsRange_data();
    void spinEditTellsAssistiveToolsTheValueShownAndItsRange();
    void editBoxDropsTheLineBreakThatEndsAPaste_data();
    void editBoxDropsTheLineBreakThatEndsAPaste();
    void buttonClickMovesTheFocusBeforeItsHandlerReadsABox();
    void focusedButtonAnswersEnterAndSpace_data();
    void focusedButtonAnswersEnterAndSpace();

    void comboBoxTypingSelectsAndCompletesBackspaceDeselects_data();
    void comboBoxTypingSelectsAndCompletesBackspaceDeselects();
    void comboBoxLeavingTheBoxSelectsNothing();

    void labelSizesToItsTextWithoutAcceleratorMarks_data();
    void labelSizesToItsTextWithoutAcceleratorMarks();

    void listBoxFirstAdditionSelectsLineZeroAndNewestStaysSelected();
    void listBoxAdditionSelectsTheLineBelowTheOperatorsChoice();
    void listBoxKeepsEveryLinesTextAsGiven();
    void logLinesKeepEachLinesTextTimeAndKind();
    void logFileHoldsTheHeadingThenEachLinesLocalTimeKindAndText();
    void listBoxClickOnTheSelectedLineKeepsIt();
    void listBoxAdditionScrollsTheSelectedLineIntoView();
    void listBoxOnScreenMatchesAFreshDrawingAfterAdditionsAndScrolling();
    void listBoxRowsFromKeptImagesLookAsDrawnDirectly_data();
    void listBoxRowsFromKeptImagesLookAsDrawnDirectly();

    void bitmapButtonFontColourChangesOnlyTheColour();
    void radioGroupItemIndexFollowsTheChosenItem();
};

// Separates the number a box reads as from the text it shows. Reading never clamps a typed number,
// and losing the focus rewrites the text only if it is a number outside the range. Text that is no
// number reads as the minimum and stays as typed.
void WidgetTests::spinEditReadsTypedTextAndClampsOnlyNumbersWhenFocusLeaves_data()
{
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("valueRead");
    QTest::addColumn<QString>("textAfterFocusLoss");
    QTest::addColumn<int>("valueAfterFocusLoss");

    // Read as 50 while the focus is still in the box, though the minimum is 100. Leaving the box
    // then writes 100.
    QTest::newRow("Out time typed as 50 becomes 100") << 100 << 10000 << "50" << 50 << "100" << 100;
    QTest::newRow("Out time emptied stays empty, reads 100") << 100 << 10000 << "" << 100 << "" << 100;
    QTest::newRow("Device ID typed as 300 becomes 254") << 0 << 254 << "300" << 300 << "254" << 254;
    QTest::newRow("a negative number becomes the minimum") << 0 << 254 << "-5" << -5 << "0" << 0;
    QTest::newRow("a lone minus reads as the minimum") << 100 << 10000 << "-" << 100 << "-" << 100;
    QTest::newRow("a lone plus reads as the minimum") << 100 << 10000 << "+" << 100 << "+" << 100;
    QTest::newRow("a decimal separator reads as the minimum") << 0 << 254 << "." << 0 << "." << 0;
    QTest::newRow("a decimal number reads as the minimum") << 0 << 254 << "1.5" << 0 << "1.5" << 0;
    // One more than the largest 32-bit int, so it does not convert and counts as no number. The
    // next row's 2147483647 still converts, and is therefore clamped to 10000.
    QTest::newRow("beyond 32 bits reads as the minimum, left alone")
        << 100 << 10000 << "2147483648" << 100 << "2147483648" << 100;
    QTest::newRow("the largest 32-bit number is clamped") << 100 << 10000 << "2147483647" << 2147483647 << "10000"
                                                          << 10000;
    // The value 7 lies in the range, so the text is not written anew and the sign survives.
    QTest::newRow("a signed number in range keeps its text") << 0 << 254 << "+7" << 7 << "+7" << 7;
    QTest::newRow("leading zeros are kept") << 0 << 254 << "007" << 7 << "007" << 7;
}

void WidgetTests::spinEditReadsTypedTextAndClampsOnlyNumbersWhenFocusLeaves()
{
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(QString, typed);
    QFETCH(int, valueRead);
    QFETCH(QString, textAfterFocusLoss);
    QFETCH(int, valueAfterFocusLoss);

    Window w;
    auto* box = new TSpinEdit(&w.top);
    box->setGeometry(0, 0, 73, 30);
    box->setRange(minValue, maxValue);
    box->setValue(minValue);
    int beeps = 0;
    // Takes the place of the sound and counts it, so the test can tell an accepted key from a
    // refused one.
    box->setBeep([&] { ++beeps; });
    QVERIFY(w.show());

    typeInto(*box, typed);
    QCOMPARE(box->text(), typed);
    QCOMPARE(box->value(), valueRead);
    QCOMPARE(beeps, 0);

    w.elsewhere->setFocus(Qt::TabFocusReason);
    // Makes sure the focus has really gone. Otherwise the checks below would only be reading the
    // typed text once more.
    QVERIFY(!box->hasFocus());
    QCOMPARE(box->text(), textAfterFocusLoss);
    QCOMPARE(box->value(), valueAfterFocusLoss);
}

// Code is clamped at once, with no focus change and not even a visible window, unlike typed text,
// which may stay out of range until the box is left.
void WidgetTests::spinEditClampsWhatCodeSets()
{
    TSpinEdit box;
    box.setRange(0, 254);
    box.setValue(300);
    QCOMPARE(box.text(), QStringLiteral("254"));
    box.setValue(-1);
    QCOMPARE(box.text(), QStringLiteral("0"));
    box.setValue(17);
    QCOMPARE(box.text(), QStringLiteral("17"));
}

// The step is added to the value as read, and only the result is clamped. Clamping the start first
// would give other results in the last two rows.
void WidgetTests::spinEditArrowsStepFromTheValueReadAndClamp_data()
{
    QTest::addColumn<QString>("startText");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("textAfter");

    // "Out time": 100 to 10000, step 100.
    QTest::newRow("up from 500") << "500" << true << "600";
    QTest::newRow("up at the maximum stays") << "10000" << true << "10000";
    QTest::newRow("down at the minimum stays") << "100" << false << "100";
    // An empty box reads as the minimum 100, and one step of 100 makes 200.
    QTest::newRow("up from empty starts at the minimum") << "" << true << "200";
    // 50 + 100 = 150. A start clamped to 100 would give 200.
    QTest::newRow("up from below the range") << "50" << true << "150";
    // 99999 - 100 = 99899, which is clamped to 10000. Starting from the clamped 10000 would give
    // 9900.
    QTest::newRow("down from far above the range") << "99999" << false << "10000";
}

void WidgetTests::spinEditArrowsStepFromTheValueReadAndClamp()
{
    QFETCH(QString, startText);
    QFETCH(bool, up);
    QFETCH(QString, textAfter);

    Window w;
    auto* box = new TSpinEdit(&w.top);
    box->setGeometry(0, 0, 73, 30);
    box->setRange(100, 10000);
    box->setIncrement(100);
    QVERIFY(w.show());

    // By key ...
    typeInto(*box, startText);
    QTest::keyClick(box, up ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(box->text(), textAfter);

    // ... and by the arrow button (the upper or lower half of the arrow column).
    typeInto(*box, startText);
    // For the 73 by 30 box this is x 67 and y 7 for the upper arrow, or y 22 for the lower one.
    // The start text is typed again first, because the key press has already stepped it.
    const QPoint arrow(box->width() - 6, up ? box->height() / 4 : box->height() * 3 / 4);
    QTest::mouseClick(box, Qt::LeftButton, {}, arrow);
    QCOMPARE(box->text(), textAfter);
}

// Filters keys, not text: a character that cannot belong to a number beeps and is dropped, while
// signs, the separator and editing keys pass in silence. Pasted text does not go through the
// filter.
void WidgetTests::spinEditRefusesOtherKeysWithABeepButTakesPastedText()
{
    Window w;
    auto* box = new TSpinEdit(&w.top);
    box->setGeometry(0, 0, 73, 30);
    box->setRange(0, 254);
    int beeps = 0;
    box->setBeep([&] { ++beeps; });
    QVERIFY(w.show());

    // The "a" is refused with one beep, and the digits on either side of it go in.
    typeInto(*box, QStringLiteral("1a2"));
    QCOMPARE(box->text(), QStringLiteral("12"));
    QCOMPARE(beeps, 1);

    QTest::keyClicks(box, QStringLiteral(" x"));
    QCOMPARE(box->text(), QStringLiteral("12"));
    QCOMPARE(beeps, 3);

    // Enter is refused like a letter: one more beep and no change to the text.
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->text(), QStringLiteral("12"));
    QCOMPARE(beeps, 4);

    // Signs and the separator are taken wherever they are typed, even after digits, giving
    // "12+-.". Backspace then removes the point.
    QTest::keyClicks(box, QStringLiteral("+-."));
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("12+-"));
    QCOMPARE(beeps, 4);

    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    box->selectAll();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("abc"));
    // The pasted letters are no number, so the box reads as its minimum of 0.
    QCOMPARE(box->value(), 0);
    QCOMPARE(beeps, 4);
}

void WidgetTests::spinEditTellsAssistiveToolsTheValueShownAndItsRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reported");
    // An empty text here means that nothing is typed, so the 500 set from code is what gets
    // reported.
    QTest::newRow("set from code") << "" << 500;
    QTest::newRow("typed in range") << "2500" << 2500;
    QTest::newRow("typed beyond the range, not yet clamped") << "20000" << 20000;
    QTest::newRow("no number: reads as the minimum") << "-" << 100;
}

void WidgetTests::spinEditTellsAssistiveToolsTheValueShownAndItsRange()
{
    QFETCH(QString, text);
    QFETCH(int, reported);
    Window w;
    auto* box = new TSpinEdit(&w.top);
    box->setRange(100, 10000);
    box->setIncrement(100);
    box->setValue(500);
    QVERIFY(w.show());
    // Typing leaves the focus in the box, so a number beyond the range has not been clamped yet
    // when it is reported below.
    if (!text.isEmpty()) typeInto(*box, text);

    // The interface stays in Qt's own keeping and must not be deleted here.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    QVERIFY(a);
    QAccessibleValueInterface* value = a->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), reported);
    QCOMPARE(value->minimumValue().toInt(), 100);
    QCOMPARE(value->maximumValue().toInt(), 10000);

    value->setCurrentValue(20000);  // a tool that sets the value goes through the clamp
    QCOMPARE(box->text(), QStringLiteral("10000"));
}

// Line breaks are dropped from the end of the pasted text alone. Blanks are kept, and so is a
// break with more text after it.
void WidgetTests::editBoxDropsTheLineBreakThatEndsAPaste_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    QTest::newRow("line feed") << "" << 0 << "20108\n" << "20108";
    QTest::newRow("CR LF") << "" << 0 << "20108\r\n" << "20108";
    QTest::newRow("several") << "" << 0 << "20108\n\n" << "20108";
    // The cursor stands after "20", so the pasted "1" lands between "20" and "08". The break ends
    // the paste, not the box's text, and still has to go.
    QTest::newRow("into the middle") << "2008" << 2 << "1\n" << "20108";
    QTest::newRow("none") << "" << 0 << " 20108" << " 20108";
    QTest::newRow("inside the text stays") << "" << 0 << "201\n08" << "201\n08";
}

void WidgetTests::editBoxDropsTheLineBreakThatEndsAPaste()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    Window w;
    auto* edit = new QLineEdit(before, &w.top);
    // Works on an ordinary QLineEdit that is handed to it, so a box needs no class of its own to
    // behave this way.
    dropPastedLineBreaks(*edit);
    QVERIFY(w.show());
    edit->setFocus();
    // Set after the focus, so that nothing the box does on receiving it can move the cursor away
    // from the row's position.
    edit->setCursorPosition(cursor);
    QGuiApplication::clipboard()->setText(pasted);

    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), after);
}

// A handler reads boxes the operator may have just typed into, and these are clamped only when
// they lose the focus. The button therefore has to take the focus before it emits clicked;
// otherwise the handler would read 300 and -3 here.
void WidgetTests::buttonClickMovesTheFocusBeforeItsHandlerReadsABox()
{
    Window w;
    auto* box = new TSpinEdit(&w.top);
    box->setGeometry(0, 0, 73, 30);
    box->setRange(0, 254);
    auto* button = new TButton(QStringLiteral("Begin Set"), &w.top);
    button->setGeometry(0, 40, 89, 25);
    QList<int> valuesRead;
    QObject::connect(button, &QAbstractButton::clicked, [&] { valuesRead << box->value(); });
    QVERIFY(w.show());

    typeInto(*box, QStringLiteral("300"));
    QTest::mouseClick(button, Qt::LeftButton);

    // A click without the mouse (a key or an accessibility action) as well.
    typeInto(*box, QStringLiteral("-3"));
    // QAbstractButton's own click() leaves the focus where it is, so this passes only because
    // TButton moves it. The -3 is then clamped to 0.
    button->click();

    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(valuesRead, (QList<int>{254, 0}));
}

void WidgetTests::focusedButtonAnswersEnterAndSpace_data()
{
    QTest::addColumn<bool>("bitmap");  // TBitBtn, else TButton
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<int>("clicks");

    for (const bool bitmap : {false, true}) {
        const char* kind = bitmap ? "bitmap button" : "push button";
        // Fills the first column and returns the row, so each line below supplies just the
        // remaining four values.
        const auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s, %s", kind, what) << bitmap; };
        row("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 1;
        // The keypad's Enter carries a modifier of its own, which must not count as a held Ctrl or
        // Alt.
        row("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1;
        row("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false << 1;
        // One press followed by repeats counts as one click, so holding the key down does not send
        // a command again and again.
        row("Enter held down") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 1;
        row("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 0;
        row("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << false << 0;
        row("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false << 0;
    }
}

void WidgetTests::focusedButtonAnswersEnterAndSpace()
{
    QFETCH(bool, bitmap);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(int, clicks);

    Window w;
    // Both kinds are handled through TButton, so the same expectations hold for the plain and the
    // bitmap button.
    TButton* button = bitmap ? new TBitBtn(QStringLiteral("Open com"), &w.top)
                             : new TButton(QStringLiteral("Read State"), &w.top);
    button->setGeometry(0, 0, 89, 25);
    int clicked = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicked; });
    QVERIFY(w.show());
    button->setFocus(Qt::TabFocusReason);

    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (autoRepeat) {
        QTest::sendKeyEvent(QTest::Press, button, Qt::Key(key), QString(), mods);
        for (int i = 0; i < 3; ++i) {
            // QTest's key functions do not mark an event as a repeat, so the three repeats are
            // built by hand between one press and one release.
            QKeyEvent repeat(QEvent::KeyPress, key, mods, QString(), /*autorep=*/true);
            QApplication::sendEvent(button, &repeat);
        }
        QTest::sendKeyEvent(QTest::Release, button, Qt::Key(key), QString(), mods);
    } else {
        QTest::keyClick(button, Qt::Key(key), mods);
    }

    QCOMPARE(clicked, clicks);
    QVERIFY(button->hasFocus());
    // Nothing about default buttons changes: no button is one, or becomes one.
    QVERIFY(!button->autoDefault());
    QVERIFY(!button->isDefault());
}

// Typing picks the first entry that begins with the text and fills in the rest as a selection, so
// the next key replaces it. Backspace never completes and leaves no entry chosen, even if the
// remaining text begins one.
void WidgetTests::comboBoxTypingSelectsAndCompletesBackspaceDeselects_data()
{
    QTest::addColumn<int>("startIndex");  // -1: "9600" shown with no entry
    QTest::addColumn<QStringList>("keys");  // text, or "End" / "Backspace"
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selectedText");

    // Both 19200 and 115200 begin with 1, and the earlier one in the list wins. The filled-in
    // "9200" is selected.
    QTest::newRow("typing 1 picks 19200") << 1 << QStringList{"1"} << 2 << "19200" << "9200";
    QTest::newRow("typing 11 picks 115200") << 1 << QStringList{"11"} << 5 << "115200" << "5200";
    QTest::newRow("typing 9 from no entry picks 9600") << -1 << QStringList{"9"} << 1 << "9600" << "600";
    QTest::newRow("the whole entry typed selects it") << -1 << QStringList{"4800"} << 0 << "4800" << "";
    QTest::newRow("text that begins no entry selects none") << 1 << QStringList{"7"} << -1 << "7" << "";
    // End drops the selection, so Backspace takes just the last 0. The text "960" still begins
    // 9600, yet the index becomes -1.
    QTest::newRow("Backspace at the end deselects") << 1 << QStringList{"End", "Backspace"} << -1 << "960" << "";
    // "38" was completed to "38400" with "400" selected. Backspace removes that selection, and
    // completing again at once would make it impossible to erase.
    QTest::newRow("Backspace erasing the completion deselects")
        << 1 << QStringList{"38", "Backspace"} << -1 << "38" << "";
    // The typed 4 makes "384", which completes to 38400 again with "00" selected.
    QTest::newRow("typing on after Backspace completes again")
        << 1 << QStringList{"38", "Backspace", "4"} << 3 << "38400" << "00";
}

void WidgetTests::comboBoxTypingSelectsAndCompletesBackspaceDeselects()
{
    QFETCH(int, startIndex);
    QFETCH(QStringList, keys);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, selectedText);

    Window w;
    auto* combo = new TComboBox(&w.top);
    combo->setGeometry(0, 0, 100, 24);
    combo->addItems({"4800", "9600", "19200", "38400", "57600", "115200"});
    if (startIndex < 0)
        combo->showTextWithoutEntry(QStringLiteral("9600"));
    else
        combo->setCurrentIndex(startIndex);
    QVERIFY(w.show());

    combo->setFocus(Qt::TabFocusReason);
    // With everything selected, the first typed key replaces the shown text instead of adding to
    // it.
    combo->lineEdit()->selectAll();
    for (const QString& key : keys) {
        if (key == QLatin1String("End"))
            QTest::keyClick(combo, Qt::Key_End);
        else if (key == QLatin1String("Backspace"))
            QTest::keyClick(combo, Qt::Key_Backspace);
        else
            QTest::keyClicks(combo, key);
    }
    QCOMPARE(combo->itemIndex(), index);
    QCOMPARE(combo->currentText(), text);
    QCOMPARE(combo->lineEdit()->selectedText(), selectedText);
}

// The text equals entry 1, but the box was told to show it without an entry. Neither the End key
// nor leaving the box may quietly turn that into a choice.
void WidgetTests::comboBoxLeavingTheBoxSelectsNothing()
{
    Window w;
    auto* combo = new TComboBox(&w.top);
    combo->setGeometry(0, 0, 100, 24);
    combo->addItems({"4800", "9600", "19200"});
    combo->showTextWithoutEntry(QStringLiteral("9600"));
    QVERIFY(w.show());

    combo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(combo, Qt::Key_End);
    w.elsewhere->setFocus(Qt::TabFocusReason);
    QVERIFY(!combo->hasFocus());

    QCOMPARE(combo->itemIndex(), -1);
    QCOMPARE(combo->currentText(), QStringLiteral("9600"));
}

void WidgetTests::labelSizesToItsTextWithoutAcceleratorMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "Received data" << "Received data";
    QTest::newRow("an accelerator mark is not shown") << "&Device ID" << "Device ID";
    QTest::newRow("a doubled mark shows one") << "Save && exit" << "Save & exit";
    // The mark is taken out along with nothing else, so the blanks on both sides of it remain and
    // two stand together.
    QTest::newRow("a mark before a blank hides only itself") << "V2.21 & Co" << "V2.21  Co";
    QTest::newRow("empty") << "" << "";
}

void WidgetTests::labelSizesToItsTextWithoutAcceleratorMarks()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    QWidget parent;
    // Starts with a one-letter text, so the label has to resize when the real text is set. The
    // position given below must survive that resizing.
    auto* label = new TLabel(QStringLiteral("x"), &parent);
    label->move(288, 248);
    label->setText(text);

    const QFontMetrics metrics(label->font());
    // Assistive tools get the text as displayed, with the marks already resolved.
    QCOMPARE(label->accessibleName(), shown);
    // Text widths are fractional; the label rounds up.
    QVERIFY2(qAbs(label->width() - metrics.horizontalAdvance(shown)) <= 1, qPrintable(QString::number(label->width())));
    QCOMPARE(label->height(), metrics.height());
    QCOMPARE(label->pos(), QPoint(288, 248));
}

void WidgetTests::listBoxFirstAdditionSelectsLineZeroAndNewestStaysSelected()
{
    TListBox log;
    QCOMPARE(log.itemIndex(), -1);
    log.addLine(QStringLiteral("68 01 A7 01 00 A7 16"));
    QCOMPARE(log.itemIndex(), 0);
    for (int n = 2; n <= 5; ++n) {
        log.addLine(QStringLiteral("line %1").arg(n));
        QCOMPARE(log.count(), n);
        QCOMPARE(log.itemIndex(), n - 1);
    }
    QCOMPARE(log.lines().text(0), QStringLiteral("68 01 A7 01 00 A7 16"));
}

void WidgetTests::listBoxKeepsEveryLinesTextAsGiven()
{
    TListBox log;
    const QStringList lines{QStringLiteral("68 01 A7 01 00 A7 16"), QStringLiteral("V2.21 \u00e9\u00fc \u7248\u672c"),
                            QString(), QStringLiteral("68 01 A7 01 00 A7 16"), QStringLiteral("tab\there")};
    for (const QString& line : lines) log.addLine(line);
    for (int n = 0; n < lines.size(); ++n) QCOMPARE(log.lines().text(n), lines[n]);

    // A line's text changed afterwards reads back as changed, and only there.
    QVERIFY(log.model()->setData(log.model()->index(0, 0), QStringLiteral("changed")));
    QCOMPARE(log.lines().text(0), QStringLiteral("changed"));
    QCOMPARE(log.lines().text(3), lines[3]);
    QCOMPARE(log.model()->data(log.model()->index(0, 0)).toString(), QStringLiteral("changed"));
}

// The saved log's format, read back independently: each time parses to the
// very millisecond it was added at, with the local offset of that moment,
// across minute boundaries (the format works a minute's text out once) and
// before the epoch.
void WidgetTests::logFileHoldsTheHeadingThenEachLinesLocalTimeKindAndText()
{
    const QString version = QStringLiteral("V2.21 \u7248\u672c");
    // -1 is the last millisecond before the epoch, and 59'999 and 60'000 lie on either side of a
    // minute's end. The last two rows fall in the same minute, so the second can reuse the text
    // worked out for the first. Kind 3 has no entry in the three names and is written as "?".
    const struct {
        qint64 time;
        quint8 kind;
        QString text;
        QString kindWritten;
    } rows[] = {
        {-1, 0, QStringLiteral("68 01 A7 01 00 A7 16"), QStringLiteral("TX")},
        {0, 1, version, QStringLiteral("RX")},
        {59'999, 2, QStringLiteral("0D 0A"), QStringLiteral("RX?")},
        {60'000, 3, QStringLiteral("a kind past the names"), QStringLiteral("?")},
        {1'797'000'000'500, 0, QStringLiteral("68 01 A7 01 00 A7 16"), QStringLiteral("TX")},
        {1'797'000'000'600, 1, version, QStringLiteral("RX")},
    };
    LogLines lines;
    for (const auto& row : rows) lines.append(row.text, {row.time, row.kind});
    constexpr const char* kNames[] = {"TX", "RX", "RX?"};

    const QStringList saved = QString::fromUtf8(logFileText(lines, QStringLiteral("# heading \u00e9"), kNames)).split('\n');
    // Every line ends in a line feed, so splitting gives one empty piece at the end: 1 + 6 + 1 =
    // 8.
    QCOMPARE(saved.size(), 1 + int(std::size(rows)) + 1);  // heading, the lines, and the last line's end
    QCOMPARE(saved.first(), QStringLiteral("# heading \u00e9"));
    QVERIFY(saved.last().isEmpty());
    // The offset is required even where it is zero, and the milliseconds have three digits, so
    // that each time can be read back without knowing the machine's zone.
    const QRegularExpression localTime(
        QStringLiteral("^-?\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        // Tabs separate the fields, and none of the texts above contains one, so exactly three
        // pieces come out.
        const QStringList fields = saved[1 + i].split('\t');
        QCOMPARE(fields.size(), 3);
        QVERIFY2(localTime.match(fields[0]).hasMatch(), qPrintable(fields[0]));
        const QDateTime at = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
        QCOMPARE(at.toMSecsSinceEpoch(), rows[i].time);
        // Compared with the offset that the local zone had at that very moment, not with today's,
        // so the check holds in any zone and across daylight saving.
        QCOMPARE(at.offsetFromUtc(), QDateTime::fromMSecsSinceEpoch(rows[i].time).offsetFromUtc());
        QCOMPARE(fields[1], rows[i].kindWritten);
        QCOMPARE(fields[2], rows[i].text);
    }
}

void WidgetTests::logLinesKeepEachLinesTextTimeAndKind()
{
    TListBox log;
    const QString request = QStringLiteral("68 01 A7 01 00 A7 16");
    const QString version = QStringLiteral("V2.21 \u7248\u672c");
    log.addLine(request, {1'700'000'000'000, 0});
    log.addLine(version, {1'700'000'000'250, 1});
    // Same text as the first line but another time and kind: the characters may be shared, while
    // each line keeps its own mark.
    log.addLine(request, {1'700'000'001'000, 2});

    // The list shows the store its readers read.
    const LogLines& lines = log.lines();
    // Compares addresses: the view's model is the store itself and not a copy, so what readers get
    // cannot drift from what is shown.
    QCOMPARE(log.model(), &lines);
    QCOMPARE(lines.count(), 3);
    const struct {
        QString text;
        qint64 time;
        quint8 kind;
    } expected[] = {{request, 1'700'000'000'000, 0}, {version, 1'700'000'000'250, 1}, {request, 1'700'000'001'000, 2}};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(lines.text(row), expected[row].text);
        QCOMPARE(lines.utf8(row), expected[row].text.toUtf8());
        QCOMPARE(lines.mark(row).msecsSinceEpoch, expected[row].time);
        QCOMPARE(lines.mark(row).kind, expected[row].kind);
    }
    // A line equal to a recent one shares its characters.
    QCOMPARE(lines.utf8(2).constData(), lines.utf8(0).constData());
    // Rows that are not there: no text, no mark.
    for (const int row : {-1, 3}) {
        QVERIFY(lines.text(row).isEmpty());
        QCOMPARE(lines.mark(row).msecsSinceEpoch, 0);
        QCOMPARE(lines.mark(row).kind, 0);
    }

    log.clear();
    // The reference taken before the clearing still reads the same store, which is now empty.
    QCOMPARE(lines.count(), 0);
    QCOMPARE(log.itemIndex(), -1);
}

void WidgetTests::listBoxAdditionSelectsTheLineBelowTheOperatorsChoice()
{
    Window w;
    auto* log = new TListBox(&w.top);
    log->setGeometry(0, 0, 280, 290);
    log->setLineHeight(12);
    for (int n = 0; n < 10; ++n) log->addLine(QStringLiteral("line %1").arg(n));
    QVERIFY(w.show());

    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->lineRect(2).center());
    QCOMPARE(log->itemIndex(), 2);

    log->addLine(QStringLiteral("line 10"));
    QCOMPARE(log->itemIndex(), 3);
    QVERIFY(!log->selectionModel()->isRowSelected(10));
    log->addLine(QStringLiteral("line 11"));
    QCOMPARE(log->itemIndex(), 4);
}

void WidgetTests::listBoxClickOnTheSelectedLineKeepsIt()
{
    Window w;
    auto* log = new TListBox(&w.top);
    log->setGeometry(0, 0, 280, 290);
    for (int n = 0; n < 5; ++n) log->addLine(QStringLiteral("line %1").arg(n));
    QVERIFY(w.show());

    const QPoint line2 = log->lineRect(2).center();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, line2);
    // In a Qt list with single selection, Ctrl and a click on the selected line would normally
    // deselect it. Here the choice has to stay.
    QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::ControlModifier, line2);
    QCOMPARE(log->itemIndex(), 2);
}

void WidgetTests::listBoxAdditionScrollsTheSelectedLineIntoView()
{
    Window w;
    auto* log = new TListBox(&w.top);
    // At 12 pixels a line, 97 pixels have room for eight lines at most, so the forty added below
    // must scroll the view.
    log->setGeometry(0, 0, 280, 97);
    log->setLineHeight(12);
    QVERIFY(w.show());

    for (int n = 0; n < 40; ++n) log->addLine(QStringLiteral("line %1").arg(n));
    QCOMPARE(log->itemIndex(), 39);
    // The whole line must be visible, not just its upper edge.
    QVERIFY(log->viewport()->rect().contains(log->lineRect(39)));
    QCOMPARE(log->lineRect(39).height(), 12);
}

// What the window shows (its backing store, as the screen has it) against
// the same window drawn afresh: no line may be left where it was before a scroll.
void WidgetTests::listBoxOnScreenMatchesAFreshDrawingAfterAdditionsAndScrolling()
{
    Window w;
    auto* log = new TListBox(&w.top);
    log->setGeometry(0, 0, 280, 97);
    log->setLineHeight(12);
    QVERIFY(w.show());
    // The platform flushes a window's repaint on an update request of its
    // own timing, so one pass of events may come before it on a busy machine.
    // A line left behind by a scroll stays wrong however long one waits, so
    // the check waits for the flush and still catches it.
    auto onScreenMatchesFresh = [&] {
        QDeadlineTimer patience(2000);
        for (;;) {
            QCoreApplication::processEvents();
            const QImage screen =
                w.top.screen()->grabWindow(w.top.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage fresh = w.top.grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (screen == fresh) return true;
            // Tested after the comparison, so even a machine that used up the time gets at least
            // one look at the result.
            if (patience.hasExpired()) return false;
            QTest::qWait(5);
        }
    };

    for (int n = 0; n < 30; ++n) {
        log->addLine(QStringLiteral("line %1").arg(n));
        // Checked after each addition rather than once at the end, as a later repaint could cover
        // up a line left in the wrong place.
        QVERIFY2(onScreenMatchesFresh(), qPrintable(QStringLiteral("after line %1").arg(n)));
    }
    // 3 to 4 and 12 to 11 move by one step in either direction, and the other moves are longer
    // jumps. A short scroll can reuse most of what is already on screen, which is where a stale
    // line could remain.
    for (int value : {3, 4, 12, 11, 0, 23}) {
        log->verticalScrollBar()->setValue(value);
        QVERIFY2(onScreenMatchesFresh(), qPrintable(QStringLiteral("scrolled to %1").arg(value)));
    }
}

// Each row changes one thing that affects how a line looks. A kept image made for one state and
// then used in another would show up as a difference.
void WidgetTests::listBoxRowsFromKeptImagesLookAsDrawnDirectly_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("alternating");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("hoveredRow");  // -1: the pointer is elsewhere
    QTest::newRow("a session's log with the focus") << true << true << false << false << -1;
    QTest::newRow("without the focus") << false << true << false << false << -1;
    QTest::newRow("the pointer over a line") << true << true << false << false << 2;
    QTest::newRow("disabled") << false << false << false << false << -1;
    QTest::newRow("alternating rows") << true << true << true << false << -1;
    QTest::newRow("lines wider than the view") << true << true << false << true << -1;
}

// Draws the same view three times: first as it comes, then again from the images kept by the first
// pass, then with the images switched off. All three must agree pixel for pixel.
void WidgetTests::listBoxRowsFromKeptImagesLookAsDrawnDirectly()
{
    QFETCH(bool, focused);
    QFETCH(bool, enabled);
    QFETCH(bool, alternating);
    QFETCH(bool, wide);
    QFETCH(int, hoveredRow);

    Window w;
    auto* log = new TListBox(&w.top);
    log->setGeometry(0, 0, 280, 97);
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPixelSize(12);
    log->setFont(mono);
    log->setLineHeight(12);
    log->setAlternatingRowColors(alternating);
    const QString request = QStringLiteral("68 01 A7 01 00 A7 16");
    const QString reply = QStringLiteral("68 01 A7 02 0F 05 AC 16");
    const QString tail = wide ? QStringLiteral(" and a comment much wider than the view itself") : QString();
    // Two texts take turns over twelve lines, so the same text has to be drawn at several places,
    // and on both row colours when they alternate.
    for (int n = 0; n < 12; ++n) log->addLine((n % 2 ? reply : request) + tail);
    QVERIFY(w.show());
    if (focused) log->setFocus();
    log->setEnabled(enabled);
    if (hoveredRow >= 0) {
        // The newest line is selected and scrolled into view, so the first lines are out of sight.
        // Counting back from the end gives 12 - 7 + 2 = 7, a line in the visible part.
        const QPoint at = log->lineRect(log->count() - 7 + hoveredRow).center();
        QTest::mouseMove(log->viewport(), at);
        // Sent directly to the viewport, so the line counts as hovered without relying on the
        // platform to turn the pointer's move into a hover event.
        QHoverEvent hover(QEvent::HoverMove, at, log->viewport()->mapToGlobal(at), QPointF(-1, -1));
        QApplication::sendEvent(log->viewport(), &hover);
    }

    const QImage kept = log->viewport()->grab().toImage();
    const QImage keptAgain = log->viewport()->grab().toImage();  // every row from its image now
    // Turned off only after both grabs, since the direct drawing is the standard that the two
    // earlier pictures are held against.
    log->setRowImagesEnabled(false);
    const QImage direct = log->viewport()->grab().toImage();
    QCOMPARE(kept, direct);
    QCOMPARE(keptAgain, direct);
}

void WidgetTests::bitmapButtonFontColourChangesOnlyTheColour()
{
    TBitBtn button(QStringLiteral("Open com"));
    QFont font = button.font();
    // Size and weight are set to chosen values first, so that a colour change that replaced the
    // whole font would be noticed.
    font.setPixelSize(13);
    font.setBold(true);
    button.setFont(font);

    button.setFontColor(Qt::red);
    QCOMPARE(button.fontColor(), QColor(Qt::red));
    // A second colour shows that the change can be repeated and that the first colour does not
    // stick.
    button.setFontColor(Qt::blue);
    QCOMPARE(button.fontColor(), QColor(Qt::blue));
    QVERIFY(button.font().bold());
    QCOMPARE(button.font().pixelSize(), 13);
}

void WidgetTests::radioGroupItemIndexFollowsTheChosenItem()
{
    Window w;
    auto* group = new TRadioGroup(QStringLiteral("Select"), {QStringLiteral("On Relay"), QStringLiteral("Off Relay")},
                                  &w.top);
    group->setGeometry(0, 0, 113, 73);
    group->setItemIndex(0);
    QVERIFY(w.show());

    QCOMPARE(group->itemIndex(), 0);
    QTest::mouseClick(group->item(1), Qt::LeftButton);
    QCOMPARE(group->itemIndex(), 1);
    QVERIFY(!group->item(0)->isChecked());
    // -1 clears the choice altogether. Qt does not let the checked button of an exclusive group
    // simply be unchecked, so this case needs a check of its own.
    group->setItemIndex(-1);
    QCOMPARE(group->itemIndex(), -1);
    // Both items lie inside the frame, below its caption.
    QVERIFY(group->rect().contains(group->item(1)->geometry()));
    QVERIFY(group->item(0)->y() >= group->fontMetrics().height() / 2);
}

QTEST_MAIN(WidgetTests)
#include "tst_widgets.moc"
