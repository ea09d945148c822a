/*
 * Brings together the headers of the store's owners and of the store's own parts, and declares the
 * MailStore::hostFor specializations for NewMail, Searches and Sending. A file that builds one of
 * these owners includes this header, calls hostFor with the owner's type and gets back that
 * owner's Host by value. The owner headers must come before the declarations, since Host is nested
 * in each owner and can be named only once the owner's class is complete. The bodies stay in the
 * owners' store-side files.
 */
#pragma once

// The owners' hosts back to the store. Each is built in the owner's
// store-side file; the files that build owners see them declared here.

#include "MailStore.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/ConnectionTrouble.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderWide.h"
#include "mail/store/FollowUps.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/HistoryBackfill.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/ListState.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MoveChoices.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/MovesAcross.h"
#include "mail/store/NewMail.h"
#include "mail/store/Notices.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ReadState.h"
#include "mail/store/ReplyDrafts.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Searches.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Sending.h"
#include "mail/store/SentCopies.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ServerListing.h"
#include "mail/store/Snoozes.h"
#include "mail/store/Unsubscribes.h"
#include "mail/store/Workspaces.h"
// The store's own parts, which MailStore.h only declares.
#include "mail/store/ConversationGroups.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ListMemos.h"
#include "mail/store/PreviewCache.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/TellPacer.h"
#include "mail/store/WindowRequests.h"

namespace qb {

// An explicit specialization has to be declared before its first use in every file that uses it.
// Without that the compiler may instantiate the general template instead, which makes the program
// ill-formed without any diagnostic being required.
template<>
NewMail::Host MailStore::hostFor<NewMail>();
template<>
Searches::Host MailStore::hostFor<Searches>();
template<>
Sending::Host MailStore::hostFor<Sending>();

} // namespace qb
