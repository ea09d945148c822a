#pragma once

#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailMessage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

namespace qb {

// What the shell needs of the mail store: the store implements it (or an
// adapter over it does), and tests give a fake. Everything runs on the GUI
// thread.
class MailStoreLink {
public:
    virtual ~MailStoreLink() = default;

    // ---- start, sleep and wake ----
    virtual QCoro::Task<void> start() = 0;
    virtual bool isAway() const = 0;
    // Marks the store away and stops its watches and read-aheads.
    virtual void goAway() = 0;
    virtual QCoro::Task<void> resetSessionsForSleep() = 0;
    // Marks the store back (not away, the moment it came back, load troubles forgotten).
    virtual void comeBack() = 0;
    virtual QCoro::Task<void> resume() = 0;
    virtual QCoro::Task<void> checkIfStale(std::chrono::seconds age) = 0;

    // ---- quitting ----
    virtual bool hasPendingOrGoingSends() const = 0;
    // Sends every waiting send at once and waits until those under way settle.
    virtual QCoro::Task<void> flushPendingSends() = 0;
    // After a flush that ran out of time: every send the flush has not handed
    // to its account yet becomes a scheduled send due now, in one step; the
    // flush hands none of those over afterwards (see SendHandover).
    virtual void keepUnflushedSends() = 0;
    virtual void saveToCache() = 0;

    // ---- drafts left open at the last quit ----
    virtual bool knowsFolder(const QString &folderID) const = 0;
    // Loads the folder's listing from its server.
    virtual QCoro::Task<void> loadFolder(QString folderID) = 0;
    // The first stored message in that folder with that number.
    virtual std::optional<QString> storedMessage(const QString &folderID, quint32 uid) const = 0;
    // A draft that continues a stored draft message; none when it can't be made.
    virtual QCoro::Task<std::optional<Draft>> draftFromMessage(QString id) = 0;

    // ---- drafts kept on this device (their server couldn't take them) ----
    // The id of the copy on this device a draft's saved copy names; none
    // for a copy on a server, or none at all.
    virtual std::optional<QUuid> keptCopyOf(const Draft &draft) const = 0;
    // Whether the drafts kept on this device have been read back since the start.
    virtual bool knowsKeptDrafts() const = 0;
    // Where the draft kept under that id is now: still on this device (the
    // draft as its composer holds it), or gone up to its account's Drafts
    // folder (that copy); neither when it is gone.
    struct KeptDraftPlace {
        std::optional<Draft> draft;
        std::optional<SavedDraft> uploaded;
    };
    virtual KeptDraftPlace keptDraft(const QUuid &id) const = 0;
};

} // namespace qb
