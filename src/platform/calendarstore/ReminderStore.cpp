#include "platform/calendarstore/ReminderStore.h"

#include "platform/calendarstore/EdsCalendarStore.h"
#include "platform/calendarstore/EdsReminderStore.h"

namespace qb {

ReminderStoreError::ReminderStoreError(Kind kind, QString userMessage, QString detail)
    : Error(std::move(userMessage), std::move(detail)), m_kind(kind)
{
}

ReminderStore::~ReminderStore() = default;

std::unique_ptr<ReminderStore> ReminderStore::open(QString *why)
{
    if (!EdsCalendarStore::isOnSessionBus()) {
        if (why)
            *why = QStringLiteral("Evolution Data Server isn't on the session bus");
        return nullptr;
    }
    return EdsReminderStore::connect(why);
}

} // namespace qb
