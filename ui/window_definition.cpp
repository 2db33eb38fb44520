// The window definition: the controls directly on the window, created in their
// stacking order (labels lowest), with their settings.
#include "ui/widgets/button.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"
#include "ui/widgets/page_control.h"
#include "ui/widgets/radio_group.h"
#include "ui/widgets/spin_edit.h"
#include "ui/control_factory.h"
#include "ui/covered_controls.h"
#include "ui/exit_glyph.h"
#include "ui/main_window.h"
#include "ui/window_fonts.h"
#include "protocol/board_data.h"

#include "ui/widgets/group_box.h"
#include <QLineEdit>
#include <QRadioButton>

namespace kestrova::ui {

using namespace widgets;

namespace {

// The link buttons start in this blue, the same shade qColor() in window_links.cpp gives for every
// colour but clRed.
const QColor kLinkButtonBlue(0, 0, 255);  // clBlue
const QColor kStatusRed(255, 0, 0);       // clRed

// A disabled box shows its text grey, yet readable on the button face.
void showDisabledTextGrey(QLineEdit* edit)
{
    // Only the Text role of the Disabled group changes in this copy, so an enabled box keeps its
    // normal colour; the copy takes effect through setPalette().
    QPalette p = edit->palette();
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    edit->setPalette(p);
}

}  // namespace

// Builds the window in one pass. A later sibling lies above an earlier one, so moving a line can
// hide a control or uncover one. The pages must exist before arrangeTabOrder(), which dereferences
// their controls.
void TForm1::createControls()
{
    QWidget* const form = this;

    // Labels lie on the window's own surface, beneath every other control.
    Label2 = createLabel(form, "Label2", {136, 136}, QStringLiteral("Device ID"));
    Label15 = createLabel(form, "Label15", {102, 245}, QStringLiteral("Out time"));
    Label4 = createLabel(form, "Label4", {246, 244}, QStringLiteral("ms"));
    Label1 = createLabel(form, "Label1", {288, 248}, QStringLiteral("Label1"));
    Label1->setFont(sansFont(16, true));
    Label1->setFontColor(kStatusRed);
    Label8 = createLabel(form, "Label8", {8, 296}, QStringLiteral("Send Data"));
    Label9 = createLabel(form, "Label9", {8, 328}, QStringLiteral("Received data"));
    Label11 = createLabel(form, "Label11", {464, 120}, QStringLiteral("Label11"));

    // The serial controls placed over this frame are children of the form, so moving, hiding or
    // disabling grp1 leaves them as they are.
    grp1 = createControl<TGroupBox>(form, "grp1", {128, 8, 97, 121}, QStringLiteral("COM"));

    BitBtn1 = createControl<TBitBtn>(form, "BitBtn1", {8, 240, 83, 25}, QStringLiteral("Exit"));
    BitBtn1->setFont(sansFont(16, true));
    BitBtn1->setFontColor(palette().color(QPalette::WindowText));
    BitBtn1->setGlyph(exitGlyph());

    // Configured with the same four numbers as the "Set ID" box in createSetPage().
    SpinEdit4 = configureSpinEdit(createControl<TSpinEdit>(form, "SpinEdit4", {136, 160, 73, 26}), 0, 254, 1, 1,
                                  platform_);
    SpinEdit4->setFont(sansFont(13));
    SpinEdit4->setAccessibleName(QStringLiteral("Device ID"));

    ListBox1 = createControl<TListBox>(form, "ListBox1", {8, 360, 601, 97});
    ListBox1->setFont(fixedPitchFont(12));
    ListBox1->setLineHeight(12);
    ListBox1->setAccessibleName(QStringLiteral("Log"));

    // Disabled, so the user cannot type here, while the program can still set the text.
    Edit4 = createControl<QLineEdit>(form, "Edit4", {120, 296, 481, 24}, QString());
    Edit4->setFont(sansFont(13));
    Edit4->setEnabled(false);
    showDisabledTextGrey(Edit4);
    Edit4->setAccessibleName(QStringLiteral("Send Data"));

    Edit5 = createControl<QLineEdit>(form, "Edit5", {120, 328, 481, 20}, QString());
    Edit5->setFont(fixedPitchFont(12));
    Edit5->setEnabled(false);
    showDisabledTextGrey(Edit5);
    Edit5->setAccessibleName(QStringLiteral("Received data"));

    // PageControl1 is created later and spans x 232 to 617 and y 8 to 233, so it lies over this
    // button (x 496 to 571, y 120 to 145), over Button2 and over the start of Label11.
    Button25 = createControl<TButton>(form, "Button25", {496, 120, 75, 25}, QStringLiteral("设置"));
    Button2 = createControl<TButton>(form, "Button2", {496, 184, 81, 25}, QStringLiteral("读出"));
    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (QWidget* covered : {static_cast<QWidget*>(Button25), static_cast<QWidget*>(Button2),
                             static_cast<QWidget*>(Label11)})
        keepCoveredControlOutOfReach(*covered);

    // createPages() adds its sheets to PageControl1, so the control has to be there first.
    PageControl1 = createControl<TPageControl>(form, "PageControl1", {232, 8, 385, 225});
    createPages();

    SpinEdit1 = configureSpinEdit(createControl<TSpinEdit>(form, "SpinEdit1", {168, 240, 73, 30}), 100, 10000, 100,
                                  500, platform_);
    SpinEdit1->setAccessibleName(QStringLiteral("Out time"));

    // Children of this frame use its coordinates, while the two target boxes use the window's.
    // Label5 at (8, 120) in the frame falls at (16, 128) in the window, 24 pixels above the top of
    // Edit2 at y 152; Label3 and Edit1 are spaced the same way. Moving the frame means moving the
    // boxes too.
    GroupBox4 = createControl<TGroupBox>(form, "GroupBox4", {8, 8, 113, 177}, QStringLiteral("TCP/IP"));
    Label3 = createLabel(GroupBox4, "Label3", {8, 64}, QStringLiteral("Target Port"));
    Label5 = createLabel(GroupBox4, "Label5", {8, 120}, QStringLiteral("Target IP"));
    // The link control can read this caption back through tcpButtonCaption(), so look at its use
    // there before changing the wording.
    BitBtn3 = createControl<TBitBtn>(GroupBox4, "BitBtn3", {4, 24, 101, 25}, QStringLiteral("Connect TCP"));
    BitBtn3->setFont(sansFont(13, true));
    BitBtn3->setFontColor(kLinkButtonBlue);

    // The target boxes lie in the frame's area, above it.
    Edit2 = createControl<QLineEdit>(form, "Edit2", {10, 152, 97, 24}, QStringLiteral("192.168.1.100"));
    Edit2->setFont(sansFont(13));
    Edit2->setAccessibleName(QStringLiteral("Target IP"));
    Edit1 = createControl<QLineEdit>(form, "Edit1", {16, 96, 81, 28}, QStringLiteral("20108"));
    Edit1->setAccessibleName(QStringLiteral("Target Port"));
    // targetPort() and targetHost() pass these texts on without trimming or checking them, so
    // whatever stays in the boxes reaches the link control.
    dropPastedLineBreaks(*Edit1);
    dropPastedLineBreaks(*Edit2);

    // The serial button and lists lie in the "COM" frame's area, above it.
    BitBtn2 = createControl<TBitBtn>(form, "BitBtn2", {136, 32, 81, 25}, QStringLiteral("Open com"));
    BitBtn2->setFont(sansFont(13, true));
    BitBtn2->setFontColor(kLinkButtonBlue);

    ComboBox2 = createControl<TComboBox>(form, "ComboBox2", {136, 67, 73, 21});
    ComboBox2->setFont(sansFont(12));
    // serialPortChoice() reports the row and not the text, so the order counts: COM1 is row 0 and
    // COM5 is row 4. Leaving out or inserting a name would shift the rows after it.
    for (int n = 1; n <= 14; ++n) ComboBox2->addItem(QStringLiteral("COM%1").arg(n));
    ComboBox2->setCurrentIndex(0);
    nameComboBox(ComboBox2, QStringLiteral("COM port"));

    ComboBox3 = createControl<TComboBox>(form, "ComboBox3", {136, 96, 73, 24});
    ComboBox3->setFont(sansFont(13));
    // The rows follow kBaudRates, so the index from serialBaudChoice() is a position in that
    // table.
    for (const std::uint32_t rate : protocol::kBaudRates) ComboBox3->addItem(QString::number(rate));
    // The default is passed as text here, where ComboBox1 gets a row index. Since
    // serialBaudChoice() reads the row, the two calls are not interchangeable.
    ComboBox3->showTextWithoutEntry(QString::number(protocol::kDefaultBaudRate));
    nameComboBox(ComboBox3, QStringLiteral("COM baud rate"));

    arrangeTabOrder();
}

// The Tab key walks the window in reading order: the link area, the pages,
// then the bottom row and the log.
void TForm1::arrangeTabOrder()
{
    // The disabled Edit4 and Edit5 and the covered Button25 and Button2 are left out. A new
    // control that takes the focus needs its place in this list.
    const QList<QWidget*> order = {
        BitBtn3,    Edit1,      Edit2,      BitBtn2,    ComboBox2,  ComboBox3,  SpinEdit4,
        PageControl1, sp,       Button1,    ComboBox1,  Button3,    CheckBox33, CheckBox34,
        CheckBox35, CheckBox36, RadioGroup1->item(0), RadioGroup1->item(1),     Button5,
        R,          Button7,    CheckBox1,  CheckBox2,  CheckBox3,  CheckBox4,  CheckBox5,
        CheckBox6,  CheckBox7,  CheckBox8,  BitBtn1,    SpinEdit1,  ListBox1,
    };
    // Each call places one widget directly after its predecessor, so the pairs must run from front
    // to back: BitBtn3 then Edit1, Edit1 then Edit2, and so on. Qt accepts only pairs within the
    // same window.
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace kestrova::ui
