// The window definition: the three pages of PageControl1 and their controls.
#include "ui/widgets/button.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/page_control.h"
#include "ui/widgets/radio_group.h"
#include "ui/widgets/spin_edit.h"
#include "ui/control_factory.h"
#include "ui/main_window.h"
#include "protocol/board_data.h"

#include "ui/widgets/group_box.h"
#include <QRadioButton>

namespace kestrova::ui {

using namespace widgets;

namespace {
// Shown over the relay page and every control on it (two blanks twice).
const QString kRelayPageHint = QStringLiteral("You can use computer to on  same of  relays");
}  // namespace

// Creates the sheets first and then fills them, because each control needs its sheet or a frame on
// it as parent. createControls() calls this once PageControl1 exists, and arrangeTabOrder() later
// relies on the controls made here.
void TForm1::createPages()
{
    TabSheet1 = new TTabSheet(QStringLiteral("Set"));
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet3 = new TTabSheet(QStringLiteral("Operation Relay "));
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet4 = new TTabSheet(QStringLiteral("State"));
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    // The sheets are added in the order Set, Operation Relay, State; TabSheet1 is then made the
    // active page once all three are filled.
    PageControl1->addSheet(TabSheet1);
    PageControl1->addSheet(TabSheet3);
    PageControl1->addSheet(TabSheet4);

    createSetPage();
    createRelayPage();
    createStatePage();
    PageControl1->setActivePage(TabSheet1);
}

// Positions count from the parent's corner: Button1 at (24, 96) in GroupBox1, itself at (16, 16),
// falls at (40, 112) on the page. Moving a frame therefore carries its controls along.
void TForm1::createSetPage()
{
    GroupBox1 = createControl<TGroupBox>(TabSheet1, "GroupBox1", {16, 16, 145, 137}, QStringLiteral("Set ID"));
    sp = configureSpinEdit(createControl<TSpinEdit>(GroupBox1, "sp", {32, 48, 57, 30}), 0, 254, 1, 1, platform_);
    sp->setAccessibleName(QStringLiteral("Set ID"));
    Button1 = createControl<TButton>(GroupBox1, "Button1", {24, 96, 89, 25}, QStringLiteral("Begin Set"));

    GroupBox2 =
        createControl<TGroupBox>(TabSheet1, "GroupBox2", {176, 16, 185, 137}, QStringLiteral("Set Baudrate"));
    ComboBox1 = createControl<TComboBox>(GroupBox2, "ComboBox1", {16, 32, 145, 28});
    // Filled from the same table as ComboBox3, so a given row means the same rate in both lists
    // although the texts differ: a rate of 9600 would read "9600BPS" here and "9600" there.
    for (const std::uint32_t rate : protocol::kBaudRates) ComboBox1->addItem(QStringLiteral("%1BPS").arg(rate));
    // This is a row number, so it must stay a valid position in kBaudRates when that table
    // changes.
    ComboBox1->setCurrentIndex(protocol::kDefaultBaudIndex);
    nameComboBox(ComboBox1, QStringLiteral("Set Baudrate"));
    Button3 = createControl<TButton>(GroupBox2, "Button3", {40, 96, 89, 25}, QStringLiteral("Begin Set"));
}

// The boxes, the radio group and the button are children of GroupBox3, so disabling or hiding the
// frame affects them all.
void TForm1::createRelayPage()
{
    GroupBox3 =
        createControl<TGroupBox>(TabSheet3, "GroupBox3", {48, 16, 281, 161}, QStringLiteral("ON or OFF Relay"));
    CheckBox33 = createControl<TCheckBox>(GroupBox3, "CheckBox33", {8, 24, 97, 17}, QStringLiteral("OUT0"));
    CheckBox33->setChecked(true);
    CheckBox34 = createControl<TCheckBox>(GroupBox3, "CheckBox34", {8, 42, 97, 17}, QStringLiteral("OUT1"));
    CheckBox35 = createControl<TCheckBox>(GroupBox3, "CheckBox35", {8, 61, 97, 17}, QStringLiteral("OUT2"));
    CheckBox36 = createControl<TCheckBox>(GroupBox3, "CheckBox36", {8, 80, 97, 17}, QStringLiteral("OUT3"));
    // The order of the strings fixes the item numbers: 0 is "On Relay", chosen at the start, and 1
    // is "Off Relay". arrangeTabOrder() also fetches both items by number, so the group needs at
    // least two.
    RadioGroup1 = createControl<TRadioGroup>(GroupBox3, "RadioGroup1", {144, 24, 113, 73}, QStringLiteral("Select"),
                                             QStringList{QStringLiteral("On Relay"), QStringLiteral("Off Relay")});
    RadioGroup1->setItemIndex(0);
    Button5 = createControl<TButton>(GroupBox3, "Button5", {72, 112, 89, 33}, QStringLiteral("Start"));

    // Runs last because it dereferences every control of the page, including the radio group's two
    // items. Naming the list's type lets pointers of different widget classes stand together.
    for (QWidget* w : QList<QWidget*>{TabSheet3, GroupBox3, CheckBox33, CheckBox34, CheckBox35, CheckBox36,
                                      RadioGroup1, RadioGroup1->item(0), RadioGroup1->item(1), Button5})
        w->setToolTip(kRelayPageHint);
}

// The two rows of boxes are built differently: the input boxes belong to their frame, the relay
// boxes to the page.
void TForm1::createStatePage()
{
    Label7 = createLabel(TabSheet4, "Label7", {184, 16}, QStringLiteral(" "));
    R = createControl<TButton>(TabSheet4, "R", {48, 8, 105, 25}, QStringLiteral("Read Version"));
    Button7 = createControl<TButton>(TabSheet4, "Button7", {48, 40, 105, 25}, QStringLiteral("Read State"));

    GroupBox5 =
        createControl<TGroupBox>(TabSheet4, "GroupBox5", {48, 72, 273, 57}, QStringLiteral("INPUT STATE"));
    // In GroupBox5's coordinates: (8, 24) here is (56, 96) on the page.
    CheckBox1 = createControl<TCheckBox>(GroupBox5, "CheckBox1", {8, 24, 57, 17}, QStringLiteral("IN0"));
    CheckBox2 = createControl<TCheckBox>(GroupBox5, "CheckBox2", {80, 24, 49, 17}, QStringLiteral("IN1"));
    CheckBox3 = createControl<TCheckBox>(GroupBox5, "CheckBox3", {144, 24, 57, 17}, QStringLiteral("IN2"));
    CheckBox4 = createControl<TCheckBox>(GroupBox5, "CheckBox4", {208, 24, 57, 17}, QStringLiteral("IN3"));

    // An empty frame; the relay boxes lie in its area on the page itself, above it.
    GroupBox6 =
        createControl<TGroupBox>(TabSheet4, "GroupBox6", {48, 136, 273, 49}, QStringLiteral("RELAY STATE"));
    // In page coordinates: (56, 160) is (8, 24) from the corner of GroupBox6, the same inset
    // CheckBox1 has in its own frame. These four boxes do not follow GroupBox6 when it moves, and
    // they must be created after it to stay visible and clickable.
    CheckBox5 = createControl<TCheckBox>(TabSheet4, "CheckBox5", {56, 160, 65, 17}, QStringLiteral("RLY0"));
    CheckBox6 = createControl<TCheckBox>(TabSheet4, "CheckBox6", {120, 160, 57, 17}, QStringLiteral("RLY1"));
    CheckBox7 = createControl<TCheckBox>(TabSheet4, "CheckBox7", {184, 160, 65, 17}, QStringLiteral("RLY2"));
    CheckBox8 = createControl<TCheckBox>(TabSheet4, "CheckBox8", {248, 160, 65, 17}, QStringLiteral("RLY3"));
}

}  // namespace kestrova::ui
