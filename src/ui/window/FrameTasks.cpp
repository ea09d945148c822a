/*
 * Narrows the store's single change signal to the properties a receiver asked for.
 */
#include "ui/window/FrameTasks.h"

#include "mail/store/StoreSignals.h"

namespace qb {

void followStore(StoreSignals &store, QObject *receiver, std::initializer_list<StoreSignals::Property> properties,
                 std::function<void()> changed)
{
    // The list is copied into a QList because an initializer_list's array doesn't outlive the
    // call.
    QObject::connect(&store, &StoreSignals::changed, receiver,
                     [followed = QList<StoreSignals::Property>(properties), changed = std::move(changed)](StoreSignals::Property p) {
                         if (followed.contains(p))
                             changed();
                     });
}

} // namespace qb
