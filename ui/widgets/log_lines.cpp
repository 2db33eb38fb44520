/*
 * Stores the log's lines as UTF-8 and serves them as a flat, one-column Qt model. Appended text is
 * converted, matched against a few recent texts so that equal lines can share one buffer, and
 * stored between the model's begin and end calls, which is how attached views learn of it. Reading
 * a line as text converts it back on each call.
 */
#include "ui/widgets/log_lines.h"

namespace kestrova::widgets {

QByteArray LogLines::utf8(int row) const { return has(row) ? lines_[static_cast<std::size_t>(row)].utf8 : QByteArray(); }

LineMark LogLines::mark(int row) const
{
    if (!has(row)) return {};
    const Line& line = lines_[static_cast<std::size_t>(row)];
    return {line.msecsSinceEpoch, line.kind};
}

void LogLines::append(const QString& text, LineMark mark)
{
    QByteArray utf8 = text.toUtf8();
    utf8.squeeze();  // the conversion reserves room for three bytes a character
    const int row = count();
    beginInsertRows({}, row, row);
    lines_.push_back({sharedText(std::move(utf8)), mark.msecsSinceEpoch, mark.kind});
    endInsertRows();
}

void LogLines::clear()
{
    beginResetModel();
    // The recent texts survive this, so a line added afterwards can still share one of them.
    lines_.clear();
    lines_.shrink_to_fit();
    endResetModel();
}

QByteArray LogLines::sharedText(QByteArray text)
{
    for (const QByteArray& recent : recentTexts_)
        if (recent == text) return recent;
    // The eight slots are overwritten in turn and a match does not renew its slot: after slot 7,
    // the next new text replaces slot 0.
    recentTexts_[nextRecent_] = text;
    nextRecent_ = (nextRecent_ + 1) % recentTexts_.size();
    return text;
}

int LogLines::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LogLines::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return text(index.row());
}

bool LogLines::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.model() != this || !has(index.row()) ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    QByteArray utf8 = value.toString().toUtf8();
    utf8.squeeze();
    // Other rows that shared the old bytes keep them, since only this row's reference is replaced;
    // its time and kind stay.
    lines_[static_cast<std::size_t>(index.row())].utf8 = std::move(utf8);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags LogLines::flags(const QModelIndex& index) const
{
    // As QListWidget's model: drops land between the lines, and each line
    // has a QListWidgetItem's flags.
    if (!index.isValid() || index.model() != this || !has(index.row())) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

}  // namespace kestrova::widgets
