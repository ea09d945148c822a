#pragma once

#include "mail/store/StoreProperties.h"

#include <QObject>
#include <QPointer>

namespace qb {

// What the store announces and views follow: which property changed and
// the three ticks. The store owns the one object and emits through it, so a
// view that only follows the store takes this instead of the store's header,
// and every listener is told in the order it connected. It is the store's
// first member and so goes last: a view handed some of the store's parts
// holds a QPointer to it to know, after a wait, whether they are still there.
class StoreSignals : public QObject {
    Q_OBJECT
public:
    using Property = StoreProperties::Property;

    explicit StoreSignals(QObject *parent = nullptr) : QObject(parent) {}

signals:
    void changed(qb::StoreProperties::Property property);
    void messagesTickChanged();
    void urgentTickChanged();
    void readingTickChanged();
    void listsForgotten();
    // Messages left the list in a move and the selection has followed: a
    // view that held back from the move's tells follows now.
    void moveEnded();
};

// What every struct of the store's parts handed to a library holds first:
// while the signals object is there, the parts are too. A view checks the
// struct itself before it reaches them after a wait; one made without a
// store finds nothing.
struct StoreParts {
    QPointer<StoreSignals> storeSignals;

    explicit operator bool() const { return !storeSignals.isNull(); }
};

} // namespace qb
