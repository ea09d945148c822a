// Snoozed messages coming back when their time comes.

#include "mail/store/MailStore.h"

namespace qb {

QCoro::Task<void> MailStore::wakeSnooze(Snooze)
{
    co_return;
}

} // namespace qb
