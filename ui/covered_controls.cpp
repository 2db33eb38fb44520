/*
 * Marks a widget with a dynamic property and gives marked widgets an accessible interface that
 * reports them hidden. keepCoveredControlOutOfReach sets the mark and drops any ordinary interface
 * already made; when Qt next needs one, the factory reads the mark and decides. The property on
 * the widget is the only record, so isCoveredControl reads it too.
 */
#include "ui/covered_controls.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

namespace kestrova::ui {

namespace {

constexpr const char* kCoveredProperty = "kestrovaCovered";

class CoveredControlAccessible : public QAccessibleWidget {
public:
    explicit CoveredControlAccessible(QWidget* control)
        : QAccessibleWidget(control, qobject_cast<QAbstractButton*>(control) ? QAccessible::Button
                                                                               : QAccessible::StaticText)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.offscreen = true;
        s.focusable = false;
        s.focused = false;
        return s;
    }
};

// Null passes the object on to Qt's other factories, so unmarked widgets keep their usual
// interface.
QAccessibleInterface* coveredControlFactory(const QString&, QObject* object)
{
    auto* control = qobject_cast<QWidget*>(object);
    if (!control || !control->property(kCoveredProperty).toBool()) return nullptr;
    return new CoveredControlAccessible(control);
}

}  // namespace

void keepCoveredControlOutOfReach(QWidget& control)
{
    // A function-local static, so the factory is installed at the first call and before the query
    // below.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(coveredControlFactory);
        return true;
    }();
    (void)factoryInstalled;
    control.setFocusPolicy(Qt::NoFocus);
    // Must precede the query below, which may run the factory, and that looks for this mark.
    control.setProperty(kCoveredProperty, true);
    // Setting a text may have made the ordinary interface already (a label
    // names itself by its text): the next one asked for is this one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&control);
        made && !dynamic_cast<CoveredControlAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

bool isCoveredControl(const QWidget& control) { return control.property(kCoveredProperty).toBool(); }

}  // namespace kestrova::ui
