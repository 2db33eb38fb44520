#pragma once
// The saved log's format. A saved log is UTF-8 text. Its first line is a
// heading the owner gives (the console names the program and the link as they
// are when it is saved); then one line for each log line: the local time the
// line was added (ISO 8601 with milliseconds and the offset from UTC), a tab,
// the name of its kind, a tab and the line's text as the log shows it.
#include "ui/widgets/log_lines.h"

#include <QByteArray>
#include <QString>

#include <span>

namespace kestrova::widgets {

// The names the kinds are written as: kindNames[LineMark::kind]; a kind past
// the end is written "?".
using LogKindNames = std::span<const char* const>;

QByteArray logFileText(const LogLines& lines, const QString& heading, LogKindNames kindNames);

}  // namespace kestrova::widgets
