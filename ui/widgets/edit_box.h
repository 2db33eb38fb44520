#pragma once
// The single-line edit boxes (TEdit) are plain QLineEdits. A line break can
// only reach one by a paste or a drop (Enter types none): text copied from a
// terminal or a document often ends in one. As desktop edit boxes do, the
// line break that ends the pasted text is dropped.
class QLineEdit;

namespace kestrova::widgets {

void dropPastedLineBreaks(QLineEdit& edit);

}  // namespace kestrova::widgets
