#pragma once

#include <QComboBox>

class QPaintEvent;
class QWheelEvent;

namespace qb {

// A choice inside something that scrolls: the wheel scrolls the view and
// changes the choice only once the person has clicked or tabbed into it, so
// scrolling past a From menu never changes the account a mail goes from.
class FormChoice : public QComboBox {
    Q_OBJECT
public:
    explicit FormChoice(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
    // A choice squeezed narrower than its text ends it with "…" rather than cutting it.
    void paintEvent(QPaintEvent *event) override;
};

} // namespace qb
