#pragma once
// How the log (TListBox) shows itself to assistive tools: a list whose
// children are its lines, each read from the list when asked.
//
// Qt's own interface for list views keeps one interface per line ever asked
// for and rebuilds that whole cache on every inserted row. Each line added
// selects the new line, and announcing the selection asks for the line, so
// with a screen reader running every addition cost time in proportion to the
// lines already there (about 36 ms at 60 000 lines). Here lines are kept only
// while few: past a bound, the ones out of view are let go.
#include <QAccessibleWidget>

namespace kestrova::widgets {

class TListBox;

// Installs the interface for every TListBox; once per process is enough.
void installListBoxAccessibility();

}  // namespace kestrova::widgets
