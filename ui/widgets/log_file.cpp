#include "ui/widgets/log_file.h"

#include <QDateTime>
#include <QtGlobal>

namespace kestrova::widgets {

namespace {

void appendDigits(QByteArray& out, int value, int digits)
{
    char text[4];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(text, digits);
}

// Local times as ISO 8601 with milliseconds and the offset from UTC
// ("2026-12-15T18:10:00.123+01:00"). Everything down to the minute, and the
// offset, is worked out once for each minute: the time zone rules are asked
// once a minute of log, not once a line. Offsets change only at whole minutes.
class LocalTimeText {
public:
    void append(QByteArray& out, qint64 msecsSinceEpoch)
    {
        constexpr qint64 kMinute = 60 * 1000;
        qint64 minute = msecsSinceEpoch / kMinute;
        if (msecsSinceEpoch % kMinute < 0) --minute;
        if (minute != minute_ || prefix_.isEmpty()) {
            minute_ = minute;
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(minute * kMinute);
            prefix_ = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:")).toLatin1();
            const int offset = local.offsetFromUtc() / 60;
            suffix_ = offset < 0 ? QByteArray("-") : QByteArray("+");
            appendDigits(suffix_, qAbs(offset) / 60, 2);
            suffix_ += ':';
            appendDigits(suffix_, qAbs(offset) % 60, 2);
        }
        const int inMinute = static_cast<int>(msecsSinceEpoch - minute * kMinute);
        out += prefix_;
        appendDigits(out, inMinute / 1000, 2);
        out += '.';
        appendDigits(out, inMinute % 1000, 3);
        out += suffix_;
    }

private:
    qint64 minute_ = 0;
    QByteArray prefix_;
    QByteArray suffix_;
};

}  // namespace

QByteArray logFileText(const LogLines& lines, const QString& heading, LogKindNames kindNames)
{
    QByteArray text = heading.toUtf8();
    text += '\n';
    const int rows = lines.count();
    text.reserve(text.size() + qsizetype{rows} * 64);
    LocalTimeText times;
    for (int row = 0; row < rows; ++row) {
        const LineMark mark = lines.mark(row);
        times.append(text, mark.msecsSinceEpoch);
        text += '\t';
        text += mark.kind < kindNames.size() ? kindNames[mark.kind] : "?";
        text += '\t';
        text += lines.utf8(row);
        text += '\n';
    }
    return text;
}

}  // namespace kestrova::widgets
