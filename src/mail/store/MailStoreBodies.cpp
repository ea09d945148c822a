// The store's side of the bodies (BodyLoader): what loading is handed of the
// folders, the sessions, the pacing and the list state, how filled bodies
// are committed to the stored messages, and fetching a body again.

#include "mail/store/MailStore.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/ListState.h"
#include "mail/store/StoredMessages.h"

namespace qb {

QCoro::Task<void> MailStore::reloadBody(QString id)
{
    const auto slot = m_messages.slotOf(id);
    if (!slot)
        co_return;
    ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.contentOnly = true;
    hints.quietly = !m_listState->changeTouchesSelection({id});
    changeMessages(hints, [&](StoredMessages &table) {
        table.update(*slot, [](MailMessageFields &f) { f.isBodyLoaded = false; });
    });
    co_await m_bodies->loadBody(id, true);
}

} // namespace qb
