#pragma once

#include "mail/model/Draft.h"
#include "mail/model/LeftDraft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/MessageCommits.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class StoreDirectory;
class FolderManagement;
class FolderRelists;
class HeldReplies;
class KeptDrafts;
class Notices;
class StoredMessages;

// Saved drafts: each save appends a fresh copy to the account's Drafts
// folder and then deletes the copy before it, so a draft saved again has
// one saved copy, not two; without the server the draft is kept on this
// device (KeptDrafts) until the account is back. Deleting a saved copy for
// good happens in Drafts only.
class SavedDrafts : public DraftCopies {
public:
    using Change = MessageCommits::Change;

    // `notices` (the toasts and reports), `messages` and `kept` outlive the owner.
    // A held reply in `replies` saved as a copy discarded is done with. The
    // owner is the Drafts copies of `kept` and `replies` while it lives. A
    // Drafts folder made here is listed through `folders`; a Drafts folder
    // that took a copy is listed again through `relists`.
    SavedDrafts(MessageCommits &changes, const StoreDirectory &directory, Notices &notices,
                const StoredMessages &messages, KeptDrafts &kept, HeldReplies &replies, FolderManagement &folders, FolderRelists &relists);
    ~SavedDrafts();
    SavedDrafts(const SavedDrafts &) = delete;
    SavedDrafts &operator=(const SavedDrafts &) = delete;

    // The draft as saved, naming its copy; kept on this device when the
    // server can't take it. Throws ComposeError when it can't be saved anywhere.
    QCoro::Task<Draft> saveDraft(Draft draft) override;
    // A kept draft's copy that went up meanwhile (its composer open) goes too.
    QCoro::Task<void> discardSavedDraft(Draft draft) override;
    QCoro::Task<void> discardStoredDraft(MailMessage message);
    // The account's Drafts folder, made when it has none.
    QCoro::Task<MailFolder> draftsFolder(MailAccount account, std::shared_ptr<MailSession> session) override;
    // Keeps the draft on this device until its Drafts folder takes it.
    Draft keepOnDevice(const Draft &draft);
    // The copies left to delete (see KeptDrafts::left), and every Drafts
    // copy whose Message-ID Sent holds or is owed (a message that went),
    // deleted where the server can; one run at a time.
    QCoro::Task<void> deleteLeftCopies() override;
    // At the restore: those copies leave the lists at once, before the
    // server is asked.
    void hideLeftCopies();
    // The draft an open composer is typing, kept on this device until it closes.
    KeptDrafts &deviceDrafts() { return m_kept; }

private:
    void removeStoredCopies(const QString &folderID, std::optional<quint32> uid, const std::optional<QString> &messageID);
    QCoro::Task<void> deleteDraftCopy(MailFolder folder, SavedDraft saved);
    // Notes the Drafts copies of a message that went as left to delete.
    void leaveSentCopies(const QString &accountID);
    void hideLeft(const LeftDraft &left);
    // Deletes a left copy and settles its record once the server did.
    QCoro::Task<void> deleteLeft(LeftDraft left);

    MessageCommits &m_changes;
    const StoreDirectory &m_directory;
    Notices &m_notices;
    const StoredMessages &m_messages;
    KeptDrafts &m_kept;
    HeldReplies &m_replies;
    FolderManagement &m_folders;
    FolderRelists &m_relists;
    bool m_isDeletingLeft = false;
    // Gone with the owner: a save that resumes after an await checks this first.
    std::shared_ptr<SavedDrafts *> m_alive;
};

} // namespace qb
