#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailLabel.h"
#include "mail/model/MailSession.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/KeptWrite.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WritePacer.h"
#include "platform/base/Async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;

namespace store {
struct StoreHooks;
}
class ActionWrites;
class FolderSyncState;
class ListState;
class Notices;
class BackgroundTasks;
class StoreDirectory;
class StorePreferences;
class StoredMessages;

// Gmail labels on messages: an account's labels are its custom folders, a
// message's labels are listed in its `gmailLabels`. Adding or removing one
// changes the messages at once, then writes folder by folder; a batch the
// server did not take gets its earlier labels back at once (nothing kept).
// The labels' tints are settings.
class GmailLabels final : public AfterListing {
public:
    using Change = MessageCommits::Change;

    // What `ground` holds outlives the labels; without the directory's
    // preferences no tints are kept. Labels taken off leave the list through
    // `list`; each change's undo goes on the undo of `actionWrites`; the
    // folders written count as changing on their servers (the ground's
    // changes underway) while the write runs. What a listing brought
    // (`after`) has its labels asked for.
    GmailLabels(MessageCommits &changes, const StoreGround &ground, ListState &list, ActionWrites &actionWrites,
                const store::StoreHooks &hooks, AfterListings &after);
    ~GmailLabels();
    GmailLabels(const GmailLabels &) = delete;
    GmailLabels &operator=(const GmailLabels &) = delete;

    // The account's labels: none but a Gmail account's.
    QList<MailFolder> folders(const QString &accountID) const;
    bool isLabelFolder(const MailFolder &folder) const;
    // Gmail keeps every sent message in Sent Mail and every draft in Drafts:
    // archived from there, it would stay.
    static bool keepsInPlace(MailAccount::Kind kind, MailFolder::Role role)
    {
        return kind == MailAccount::Kind::gmail && (role == MailFolder::Role::sent || role == MailFolder::Role::drafts);
    }
    std::optional<MailLabel::Tint> tint(const QString &folderID) const;
    void setTint(std::optional<MailLabel::Tint> tint, const QString &folderID);
    QHash<QString, MailLabel::Tint> tints(const QList<MailFolder> &folders) const;
    // The message's labels besides the folder it lies in.
    QList<MailFolder> ofMessage(const MailMessage &message) const;
    QList<MailFolder> ofMessages(const QList<MailMessage> &messages) const;
    QCoro::Task<void> setLabel(MailFolder label, QStringList ids, bool add, bool registersUndo);
    // Asks the servers for the labels of the messages (all, or those not known yet).
    QCoro::Task<void> load(QStringList ids, bool all);
    QCoro::Task<void> loadLabels(QStringList ids, bool all) override { return load(std::move(ids), all); }

private:
    QCoro::Task<void> write(QList<MailMessage> changing, MailFolder label, bool add,
                            std::shared_ptr<QSet<QString>> failed, QHash<QString, std::optional<QStringList>> earlier);

    MessageCommits &m_changes;
    StoreGround m_ground;
    ListState &m_list;
    ActionWrites &m_actionWrites;
    const store::StoreHooks &m_hooks;
    AfterListings &m_after;
    // Gone with the owner: a write that resumes after an await checks this first.
    std::shared_ptr<GmailLabels *> m_alive;
};

} // namespace qb
