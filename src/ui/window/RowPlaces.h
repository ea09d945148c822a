#pragma once

class QObject;
class QString;
class QWidget;

namespace qb {

// Where the message list of a window shows a message's row, for the panes
// beside it that do not link the list (the reading pane's moves). The list
// offers its rows while it lives; a pane asks for the ones in its window.
class RowPlaces {
public:
    // Where the message or conversation of `id` stands among the list's
    // rows, counted as the store counts them; -1 when the list doesn't
    // hold it.
    virtual int placeOf(const QString &id) const = 0;

    // Offers `places` until withdrawn or `owner` is gone; `owner` places
    // them in the window it is inside.
    static void offer(QObject *owner, RowPlaces *places);
    static void withdraw(const RowPlaces *places);
    // The rows offered from inside `window`; none: no list there.
    static RowPlaces *in(const QWidget *window);

protected:
    ~RowPlaces() = default;
};

} // namespace qb
