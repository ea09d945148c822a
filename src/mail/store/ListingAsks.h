#pragma once

// What owners ask of the folder listing, older mail and the searches without
// holding the whole of them: those implement these, and an
// owner tested alone hands in a small stand-in that answers as the server
// would, instead of the fifteen owners a listing works over.
// And what a listing tells the owners that hear of it (AfterListing), which
// register with it.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qb {

class MailFolder;
class MailMessage;

// Lists one folder again; false when the folder or its session is unknown or
// the listing failed. `retries` tries a failed listing again by its kind of
// failure; `listed` runs when the attempt ended.
class FolderReloads {
public:
    virtual QCoro::Task<bool> reload(QString folderID, bool quietly = false, bool retries = false,
                                     std::function<void()> listed = {}) = 0;
    // The same listing, returning as soon as its page is stored: what
    // follows it (previews, labels) goes on without the caller. True as
    // reload's, also when a listing of the folder is under way already.
    virtual QCoro::Task<bool> relist(QString folderID, bool quietly = false)
    {
        const bool listed = co_await reload(std::move(folderID), quietly);
        co_return listed;
    }
    // A copy being deleted from the folder (a draft let go), by its
    // Message-ID: the folder's listings leave it out from now until the
    // deletion ended and a listing asked after that took its place, so that
    // a page taken before the deletion does not bring it back. A stand-in
    // may keep nothing.
    virtual void holdOut(const QString &, const QString &) {}
    virtual void endHoldOut(const QString &, const QString &) {}

protected:
    ~FolderReloads() = default;
};

// A page of older mail below a folder's window; true when the server
// answered with messages.
class OlderPages {
public:
    virtual QCoro::Task<bool> loadOlder(QString folderID, int limit = 50, bool backfilling = false) = 0;
    // Pages of a history walk are stored without waiting for their
    // previews: those are owed until the walk lets them come, newest first.
    virtual bool owesPreviews(const QString &folderID) const = 0;
    virtual QCoro::Task<void> loadOwedPreviews(QString folderID, int most) = 0;

protected:
    ~OlderPages() = default;
};

// What follows a listing: the previews it did not bring, loaded untimed, and
// the steps after it that the owners hearing of listings do: the labels of
// what came (`all`: the folder's first listing) and reading ahead.
class ListingSteps {
public:
    virtual QCoro::Task<void> loadPreviewsUntimed(QList<MailMessage> messages, MailFolder folder) = 0;
    virtual QCoro::Task<void> loadLabels(QStringList ids, bool all) = 0;
    virtual void readAhead(const MailFolder &folder) = 0;

protected:
    ~ListingSteps() = default;
};

// The previews of messages a server search found, stored without them: the
// hits show at once, their preview lines follow under a search's time-out.
class FoundPreviews {
public:
    virtual QCoro::Task<void> loadFoundPreviews(QList<MailMessage> found, MailFolder folder) = 0;

protected:
    ~FoundPreviews() = default;
};

// An owner that hears what a listing brought. The listing takes each step
// in this order, of every listener in turn; an owner does the steps that
// are its own and leaves the rest.
class AfterListing {
public:
    // New mail merged, before its previews load.
    virtual void mailArrived(const QStringList & /*ids*/, const QString & /*accountID*/) {}
    // New mail with its previews; `sinceRing`: how long after its inbox's
    // ring, none when none rang.
    virtual void announceNewMail(const QStringList & /*ids*/, const MailFolder & /*folder*/,
                                 std::optional<double> /*sinceRing*/)
    {
    }
    virtual void lookForLoginCodes(const QStringList & /*ids*/) {}
    virtual void reloadConversationFolders(const QStringList & /*ids*/, const QString & /*accountID*/) {}
    // After new mail's own steps: what it answers.
    virtual void newMailSettled() {}
    // Every listed message, once its preview is in; awaited.
    virtual QCoro::Task<void> loadLabels(QStringList /*ids*/, bool /*all*/) { co_return; }
    virtual void readAhead(const MailFolder & /*folder*/) {}

protected:
    ~AfterListing() = default;
};

// The listeners of the listing, in the order they registered. An owner
// built after the listing registers while it lives; one built before is
// registered by the store and outlives the listing.
class AfterListings {
public:
    void listen(AfterListing *listener)
    {
        if (!m_listeners.contains(listener))
            m_listeners.append(listener);
    }
    void stopListening(AfterListing *listener) { m_listeners.removeAll(listener); }
    bool isListening(const AfterListing *listener) const { return m_listeners.contains(listener); }
    // A copy: a listener may go while an awaited step runs.
    QList<AfterListing *> listeners() const { return m_listeners; }
    template<typename Step>
    void each(Step step) const
    {
        for (AfterListing *listener : listeners())
            if (isListening(listener))
                step(*listener);
    }

private:
    QList<AfterListing *> m_listeners;
};

// Messages of a smart folder looked for on the servers.
class SmartFolderFinds {
public:
    virtual QCoro::Task<void> findSmartFolderOnServer(QString smartFolderID) = 0;

protected:
    ~SmartFolderFinds() = default;
};

} // namespace qb
