#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailLabelSync.h"
#include "mail/model/MailSession.h"
#include "mail/model/MailMessageStorage.h"
#include "mail/model/Mailbox.h"
#include "mail/model/RemoteMessage.h"
#include "mail/store/BodyLoading.h"
#include "mail/store/ListingAsks.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/StoreGround.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class BackgroundTasks;
class BodyLoader;
class KeywordLabels;
class Notices;
class StoreDirectory;
class FolderSyncState;
class ListState;
class ServerCounts;
class StoredMessages;

// Older mail, a page at a time below a folder's window, beside the listing
// of a folder's newest mail (FolderListing): one page per folder at a time,
// and a page that answered nothing below its start ends the folder's list.
// Also the list's questions about what a mailbox has loaded, and the list
// and bulk-mail headers of listed messages, asked when they are shown.
class OlderMail : public OlderPages {
public:
    using Change = MessageCommits::Change;
    using KeywordListing = std::map<quint32, KeywordChanges>;

    // What `ground` holds and `bodies` outlive the owner.
    // Pinned and selected messages of `list` stay in the window: a page starts below the others.
    // The bodies of a page are asked where `bodies` finds them; a failed
    // page is shown through the ground's notices; the label keywords of a
    // page in a folder that keeps them are reconciled and written through
    // `keywords`. An inbox page's traits are asked of `counts` in the
    // ground's background while the Smart Inbox is on. A page's previews and
    // the work after it go through `steps`, the listing's.
    OlderMail(MessageCommits &changes, const StoreGround &ground, const ListState &list, const BodyLoader &bodies,
              KeywordLabels &keywords, ServerCounts &counts, ListingSteps &steps);
    ~OlderMail();
    OlderMail(const OlderMail &) = delete;
    OlderMail &operator=(const OlderMail &) = delete;

    // Older mail, a page below the folder's window. True when the server
    // answered with messages (stored ones included): more may lie below.
    QCoro::Task<bool> loadOlder(QString folderID, int limit = 50, bool backfilling = false) override;
    // A history page is stored with what the list shows (with the Smart
    // Inbox, an inbox page's list header fields too); its previews are owed,
    // taken when the walk moves on to them or reaches the folder's bottom.
    bool owesPreviews(const QString &folderID) const override;
    QCoro::Task<void> loadOwedPreviews(QString folderID, int most) override;
    // The end of the list came into view; `onRequest` is the button's ask.
    QCoro::Task<void> extendList(Mailbox mailbox, bool onRequest = false);
    bool hasListing(const Mailbox &mailbox) const;
    bool awaitsMessages(const Mailbox &mailbox) const;
    // List and bulk-mail headers of stored messages, asked per folder.
    QCoro::Task<void> loadListHeaders(QStringList ids);

private:
    // Where the next older page starts: the floor of the folder's listed
    // window; without one, the lowest UID of the messages in view, or lower
    // where an earlier page already reached. None below the folder's bottom.
    std::optional<quint32> olderPageStart(const QString &folderID) const;

    MessageCommits &m_changes;
    StoreGround m_ground;
    const ListState &m_list;
    const BodyLoader &m_bodies;
    // Label keywords, for the folders whose listings carry them.
    KeywordLabels &m_keywords;
    ServerCounts &m_counts;
    ListingSteps &m_steps;
    // Folder id -> the ids of history messages stored without their previews,
    // newest first; held as the messages hold them (no text made for each).
    QHash<QString, QList<CompactText>> m_owedPreviews;
    // Gone with the owner: a page that resumes after an await checks this first.
    std::shared_ptr<OlderMail *> m_alive;
};

} // namespace qb
