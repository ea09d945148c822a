#pragma once

#include <QObject>

namespace qb {

// The store's observed properties besides its three ticks, named as
// MailStore::Property (`MailStore::changed` tells which one changed). A header
// of their own: code that only follows them by name needn't read the store's.
class StoreProperties {
    Q_GADGET
public:
    enum class Property {
        accounts, folders, status, listedAt, totals, folderCounts, selectedMailbox, selection, searchQuery,
        showsUnreadOnly, showsAttachmentsOnly, groupsConversations, senderFilter, accountScope, smartFilter, pins,
        followUps, scheduledSends, snoozes, keptDrafts, snoozeReturns, serverMatches, searchMatches,
        isSearchingServer, lastError, lastErrorKind, lastErrorHelp, notice, senderDeletion, arrivedElsewhere,
        smartServerFinds, searchFocusRequest, newLabelRequest, snoozeTimeRequest, moveFoldersRequest,
        editAccountRequest, waitingAccounts, loadingFolders, loadingOlder, refreshProgress, isLoadingStarred,
        loginCodeArrivals, goingSends, attachmentDownloads, permanentDeletion, addedAccount, restoredQuickReply,
        loginCodes, answeredQuickReplies,
    };
    Q_ENUM(Property)
};

} // namespace qb
