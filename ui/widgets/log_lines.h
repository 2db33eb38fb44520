#pragma once
// The log's lines, in the order they were added: each line's text, the time
// it was added and its kind. TListBox shows them (this is its model); the
// log's menu, the saved log and the screen reader's interface read them here,
// never from the list's drawing.
//
// The log grows without limit: adding a line costs the same however many
// there are (no line is moved or copied), and a line equal to a recent one
// shares its characters (a log repeats the same requests and replies over
// and over).
#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <deque>

namespace kestrova::widgets {

// What a line keeps beside its text: the time it was added (milliseconds
// since the epoch) and a kind its owner gives it.
struct LineMark {
    qint64 msecsSinceEpoch = 0;
    quint8 kind = 0;
};

class LogLines : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return static_cast<int>(lines_.size()); }
    // A row that does not exist has no text and the mark {}.
    QString text(int row) const { return QString::fromUtf8(utf8(row)); }
    QByteArray utf8(int row) const;
    LineMark mark(int row) const;

    // Appends the line as the new last row.
    void append(const QString& text, LineMark mark = {});
    void clear();

    // The list model: one column of text, each line as a QListWidget item
    // would be (selectable, enabled), its text alone editable through setData.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Line {
        QByteArray utf8;
        qint64 msecsSinceEpoch;
        quint8 kind;
    };

    bool has(int row) const { return row >= 0 && row < count(); }
    QByteArray sharedText(QByteArray text);

    std::deque<Line> lines_;
    std::array<QByteArray, 8> recentTexts_;
    std::size_t nextRecent_ = 0;
};

}  // namespace kestrova::widgets
