#include "ui/widgets/edit_box.h"

#include <QLineEdit>

namespace kestrova::widgets {

void dropPastedLineBreaks(QLineEdit& edit)
{
    QObject::connect(&edit, &QLineEdit::textEdited, &edit, [&edit](const QString& text) {
        // A paste or a drop leaves the cursor after what it inserted.
        const int end = edit.cursorPosition();
        int start = end;
        while (start > 0 && (text[start - 1] == QLatin1Char('\n') || text[start - 1] == QLatin1Char('\r'))) --start;
        if (start == end) return;
        edit.setSelection(start, end - start);
        edit.del();
    });
}

}  // namespace kestrova::widgets
