#pragma once
// TRadioGroup: a captioned frame with one radio button per item in one column;
// the item index is the position of the chosen item (-1 for none).
#include "ui/widgets/group_box.h"
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace kestrova::widgets {

class TRadioGroup : public TGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const;
    void setItemIndex(int index);

    int itemCount() const;
    QRadioButton* item(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeItems();

    QButtonGroup* group_;
};

}  // namespace kestrova::widgets
