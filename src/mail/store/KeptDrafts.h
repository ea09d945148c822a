#pragma once

#include "mail/model/Draft.h"
#include "mail/model/KeptDraft.h"
#include "mail/model/LeftDraft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/store/WatchLinks.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qb {

class StoreSignals;

class DraftCopies;
class FolderRelists;
class StoreDirectory;
class MailCache;
class Notices;
class SentCopies;
class Wakeup;

// Drafts kept on this device while their account's server can't take them:
// each has its row in the later table until it is in the account's Drafts
// folder. A kept draft that changed while it went up stays kept and replaces
// the copy it left there next time; the draft's own later saves, which
// still name the kept copy, replace the uploaded one.
class KeptDrafts final : public InboxesChecked {
public:

    // Without a cache nothing is kept past quitting. A Drafts folder that
    // took a copy is listed again through `relists`. `sent` (may be null)
    // tells the sends whose copies Sent still owes.
    KeptDrafts(StoreSignals &storeSignals, const StoreDirectory &directory, Notices &notices, MailCache *cache, FolderRelists &relists,
               const SentCopies *sent = nullptr);
    ~KeptDrafts();
    KeptDrafts(const KeptDrafts &) = delete;
    KeptDrafts &operator=(const KeptDrafts &) = delete;

    const QList<KeptDraft> &drafts() const { return m_drafts; }
    void setDrafts(QList<KeptDraft> drafts);
    // Keeps the draft (replacing its kept copy, if it names one); the draft
    // as the composer holds it now, naming the kept copy.
    Draft keep(const Draft &draft);
    // Forgets the draft; a row the cache could not delete is tried again
    // with the next keep, forget or upload. The id is a copy: callers hand
    // in one from the list this replaces.
    void forget(QUuid id);
    // The Message-ID a send of `draft` goes under: a kept draft's own, so
    // that once sent it is known as sent (and never goes up to Drafts) even
    // when forgetting it failed; otherwise a new one.
    static QString messageIDOf(const Draft &draft, const MailAccount &account);
    // The kept draft as its composer holds it, its saved copy naming the
    // kept one (so the composer's saves replace it, and follow it once it
    // went up); none when nothing is kept under that id.
    std::optional<Draft> composerDraft(const QUuid &id) const;
    // The draft an open composer holds as it is typed, on this device under
    // the composer's own id: written off this thread, in order, and never
    // uploaded while the composer is open. The composer forgets it when it
    // closes; a start that finds one (the app ended under the composer)
    // takes it for a kept draft and names it in `interrupted`.
    void keepTyped(const QUuid &composer, const Draft &draft);
    void forgetTyped(const QUuid &composer);
    // At the restore, after the kept drafts: the typed ones the last run left.
    void takeTyped(const QList<KeptDraft> &typed);
    // The kept drafts whose composers the last run ended under, to open again.
    const QList<QUuid> &interrupted() const { return m_interrupted; }
    QList<QUuid> takeInterrupted() { return std::exchange(m_interrupted, {}); }
    // Saves every kept draft whose account has a session to its Drafts
    // folder; one upload runs at a time. A kept draft whose message was
    // sent (its Message-ID is in the Sent folder, or its copy still owed
    // there) is forgotten instead. A kept draft goes up under a Message-ID
    // of its own id, so an earlier copy of it there (an upload the last run
    // could not forget) is replaced. Then the Drafts copies left to delete go.
    // Nothing goes up while no Drafts copies are set. `afterRunning`: an
    // upload under way is waited for first, then what it left goes up too
    // (otherwise such a call returns at once).
    QCoro::Task<void> upload(bool afterRunning = false);
    // Also once every inbox was checked.
    QCoro::Task<void> everyInboxChecked() override { return upload(); }
    // The Drafts folders the kept drafts go up to; null: none.
    void setCopies(DraftCopies *copies) { m_copies = copies; }
    // Where kept drafts went once uploaded, by their kept id.
    const QHash<QUuid, SavedDraft> &uploaded() const { return m_uploaded; }
    void noteUploaded(const QUuid &kept, const SavedDraft &saved) { m_uploaded.insert(kept, saved); }

    // Copies in Drafts of drafts sent or let go, still to be deleted there;
    // each has its row in the later table until it is gone.
    static inline const QString leftRowKind = QStringLiteral("leftdraft");
    const QList<LeftDraft> &left() const { return m_left; }
    // At the restore, before the typed drafts are taken.
    void setLeft(QList<LeftDraft> left) { m_left = std::move(left); }
    // Written down before the deletion is asked for, so that a quit or a
    // crash meanwhile leaves it to the next start.
    void leave(const LeftDraft &left);
    // The copy is gone, or there is nothing left to delete it from.
    void settleLeft(const LeftDraft &left);
    // Whether a send under this Message-ID went and its copy is still owed to Sent.
    bool owesSentCopy(const QString &messageID) const;

private:
    void forgetRows();
    // Whether the kept draft's message went: Sent holds or is owed its Message-ID.
    QCoro::Task<bool> wasSent(MailAccount account, std::shared_ptr<MailSession> session, QString messageID);
    // Deletes the copies under the Message-ID in the Drafts folder at `path` but the one with `uid`.
    QCoro::Task<void> replaceEarlierCopies(std::shared_ptr<MailSession> session, QString path, QString messageID, quint32 uid);

    StoreSignals &m_signals;
    const StoreDirectory &m_directory;
    Notices &m_notices;
    MailCache *m_cache = nullptr;
    FolderRelists &m_relists;
    const SentCopies *m_sent = nullptr;
    DraftCopies *m_copies = nullptr;
    // Kept drafts forgotten whose rows are still in the cache.
    QSet<QUuid> m_rowsToForget;
    QList<KeptDraft> m_drafts;
    QHash<QUuid, SavedDraft> m_uploaded;
    QList<LeftDraft> m_left;
    QList<QUuid> m_interrupted;
    bool m_isUploading = false;
    // Those waiting for the upload under way to end.
    std::vector<std::shared_ptr<Wakeup>> m_uploadEnded;
    void endUpload();
    // Gone with the owner: an upload that resumes after an await checks this first.
    std::shared_ptr<KeptDrafts *> m_alive;
};

} // namespace qb
