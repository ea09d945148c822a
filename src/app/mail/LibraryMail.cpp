/*
 * Splits one mail store into the sets of parts that the separate libraries work with. The
 * constructor fills every struct in one pass, and some of them go into later ones, so the order of
 * the assignments is part of the code's meaning.
 */
#include "app/mail/LibraryMail.h"

#include "mail/store/ActionWrites.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/SmartInbox.h"

namespace qb {

LibraryMail::LibraryMail(MailStore *store)
{
    // Without a store the structs keep their default state, the same as in a default-made
    // LibraryMail.
    if (!store)
        return;
    MailStore &s = *store;
    // These lists are matched to the struct's fields by position. A field added or moved in one of
    // the structs needs the same change here.
    compose = {&s.storeSignals(), &s.directory(), &s.storedMessages(), &s.bodies(), &s.savedDrafts(), &s.sendQueue(),
               &s.sending(), &s.scheduler(), &s.notices(), &s.drafting()};
    // `compose` goes into this struct and into quickReply below, so it has to be filled first;
    // earlier, they would be given an empty one.
    composer = {compose, &s.requests(), &s.drafting()};
    quickReply = {&s.storeSignals(), &s.directory(), &s.drafting(), &s.heldReplies(), &s.notices(), &s.sendQueue(),
                  &s.savedDrafts(), compose};
    // The cache at the end is passed just as the store returns it, while the other parts are
    // passed by address.
    assistant = {&s.storeSignals(), &s.directory(), &s.storedMessages(), &s.bodies(), &s.savedDrafts(), &s.sendQueue(),
                 &s.scheduler(), &s.writes().undoManager(), &s.drafting(), &s.labels(), &s.marks(), &s.snoozing(),
                 &s.actions(), &s.moves(), &s.search(), &s.lists(), s.cache()};
    labels = {&s.storeSignals(), &s.directory(), &s.storedMessages(), &s.labels(), &s.marks(), &s.gmailLabels(),
              &s.folderManagement(), &s.requests()};
    // The palette is given the smart inbox's reader alone; the settings below get the smart inbox
    // itself.
    palette = {&s.storeSignals(), &s.directory(), &s.storedMessages(), &s.listState(), &s.actions(), &s.reads(),
               &s.labels(), &s.marks(), &s.gmailLabels(), &s.moveChoices(), &s.workspaces(), &s.refreshes(),
               &s.search(), &s.mailboxCounts(), &s.smartInbox().reader(), s.cache()};
    workspaces = {&s.storeSignals(), &s.workspaces(), &s.directory(), &s.followUps(), &s.storedMessages()};
    // Takes in `workspaces`, which must be filled by now.
    settings = {&s.storeSignals(), &s.directory(), &s.accountChanges(), &s.inboxWatches(), &s.workspaces(), &s.listState(),
                &s.history(), &s.smartInbox(), &s.labels(), &s.keywords(), &s.requests(), workspaces};
    // Takes in `labels` in the same way, so it can't move above that assignment.
    accounts = {&s.storeSignals(), &s.directory(), &s.accountChanges(), &s.notices(), &s.newMail(), labels};
    calendar = {&s.storeSignals(), &s.directory(), &s.attachments(), &s.sending(), &s.notices()};
    contacts = {&s.storeSignals(), &s.directory(), &s.notices(), &s.requests(), &s.listState(), &s.lists(), &s.storedMessages()};
    conversation = {&s.storeSignals(), &s.directory(), &s.storedMessages(), &s.lists(), &s.listState(), &s.bodies(), &s.reads(),
                    &s.olderMail(), &s.actions(), &s.drafting(), &s.labels(), &s.attachments(), &s.notices(), &s.search(),
                    &s.newMail(), &s.unsubscribes()};
    approvals = {&s.storeSignals(), &s.directory(), &s.storedMessages(), &s.drafting(), &s.savedDrafts(), &s.sendQueue(),
                 &s.actions(), &s.labels(), &s.marks(), &s.folderManagement(), &s.moves(), &s.notices()};
}

} // namespace qb
