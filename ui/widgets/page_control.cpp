#include "ui/widgets/page_control.h"

#include "ui/widgets/label.h"

namespace kestrova::widgets {

TTabSheet::TTabSheet(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption)
{
    setAccessibleName(TLabel::shownText(caption));
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    // Filled with the window's own background colour, so it looks the same but
    // counts as opaque: controls that lie beneath it are never painted (nor are
    // fonts loaded for their captions).
    setAutoFillBackground(true);
}

void TPageControl::addSheet(TTabSheet* sheet) { addTab(sheet, sheet->caption()); }

TTabSheet* TPageControl::activePage() const { return qobject_cast<TTabSheet*>(currentWidget()); }

void TPageControl::setActivePage(TTabSheet* sheet) { setCurrentWidget(sheet); }

}  // namespace kestrova::widgets
