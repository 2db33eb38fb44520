#pragma once
// TPageControl: pages with tabs, one in front at a time. TTabSheet: one page,
// its caption shown on its tab and used as its accessible name.
#include <QTabWidget>

namespace kestrova::widgets {

class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return caption_; }

private:
    QString caption_;
};

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);

    // Adds the page as the last one.
    void addSheet(TTabSheet* sheet);

    TTabSheet* activePage() const;
    void setActivePage(TTabSheet* sheet);
};

}  // namespace kestrova::widgets
