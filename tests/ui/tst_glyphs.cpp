// Every text the console can show has a glyph in the fonts its package
// depends on. The test runs with fontconfig limited to those fonts
// (console_fonts.conf), so a character that only some other installed font
// covers counts as missing, as it would on a user's machine.
#include "window_fixture.h"

#include "links/comm/tcomm.h"
#include "platform/exception.h"
#include "ui/log_menu.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/window_fonts.h"

#include <QAbstractButton>
#include <QAction>
#include <QGlyphRun>
#include <QGroupBox>
#include <QSet>
#include <QTabWidget>
#include <QTextLayout>

using namespace kestrova;
using kestrova::test::WindowFixture;

namespace {

// Whether a font reachable from this one draws the character (Qt falls back
// through fontconfig as it does on screen); glyph 0 is the missing glyph.
bool hasGlyph(const QString& character, const QFont& font)
{
    QTextLayout layout(character, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;
    return true;
}

// The characters of the text without a glyph, blanks aside.
QString missingCharacters(const QString& text, const QFont& font)
{
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (!QChar::isSpace(c) && !hasGlyph(character, font)) missing += character;
    }
    return missing;
}

// What the window shows: captions, texts, entries, tooltips, menu entries.
QStringList windowTexts(ui::TForm1& form)
{
    QStringList texts;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<widgets::TLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(w)) texts << group->title();
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i) << combo->itemData(i, Qt::ToolTipRole).toString();
        }
        if (auto* pages = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < pages->count(); ++i) texts << pages->tabText(i);
        texts << w->toolTip();
    }
    for (QAction* action : form.ListBox1Menu->findChildren<QAction*>()) texts << action->text();
    texts << form.windowTitle();
    return texts;
}

}  // namespace

class GlyphTests : public QObject {
    Q_OBJECT

private slots:
    void everyTextTheConsoleShowsHasAGlyph();
};

void GlyphTests::everyTextTheConsoleShowsHasAGlyph()
{
    WindowFixture f;
    f.form->setPortListTooltips([](int com) { return "/dev/ttyS" + std::to_string(com - 1); });
    QStringList texts = windowTexts(*f.form);
    // The serial component's messages, in the error box as the message loop shows them.
    for (const std::string& message : links::TComm::messageTexts())
        texts << QString::fromStdString(platform::exceptionDisplayText(message));
    texts << QString::fromStdString(platform::notAnIntegerMessage("20x08"));
    texts.removeAll(QString());
    texts.removeDuplicates();
    QVERIFY(texts.contains(QStringLiteral("设置")));  // the walk reached the covered controls too

    for (const QFont& font : {ui::sansFont(16), ui::sansFont(13, true), ui::fixedPitchFont(12)}) {
        for (const QString& text : std::as_const(texts)) {
            const QString missing = missingCharacters(text, font);
            QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 in %2: no glyph for \"%3\"")
                                                       .arg(text, font.family(), missing)));
        }
    }
}

QTEST_MAIN(GlyphTests)
#include "tst_glyphs.moc"
