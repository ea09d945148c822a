#pragma once

#include <QObject>

class QWidget;

namespace qb {

// Keeps a field that turns under the wheel (a spin box, a date or time
// field, a slider) from changing while the pointer only passes over it in
// something that scrolls: the wheel scrolls the view, and turns the field
// only once the person has clicked or tabbed into it, as FormChoice does
// for menus. One notch over an event's Starts field moved the event a day.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards `field` for its life.
    static void guard(QWidget *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelGuard(QWidget *field);
};

} // namespace qb
