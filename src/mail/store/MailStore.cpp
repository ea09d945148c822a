// Building the store and the change protocol: how a change of the stored
// messages or folders reaches the revisions, the memos, the debounced save
// and the views.

#include "mail/store/MailStore.h"

#include "mail/store/AttachmentFiles.h"
#include "platform/base/Logging.h"

#include <QProcessEnvironment>

namespace qb {

namespace {

// Any variable whose name begins with "XCTest" marks a test run: changes are
// then told at once.
bool testRunFlag()
{
    static const bool flag = [] {
        for (const QString &key : QProcessEnvironment::systemEnvironment().keys())
            if (key.startsWith(QLatin1String("XCTest")))
                return true;
        return false;
    }();
    return flag;
}

// Settings that change which messages a list holds without being part of
// the ordered list's key.
bool changesMembership(const QString &name)
{
    static const QSet<QString> names = {QStringLiteral("vipSenders"), QStringLiteral("smartFolders")};
    return names.contains(name);
}

// Settings the visible lists, conversations and counts read.
bool isListInput(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("smartInbox"),           QStringLiteral("smartInboxLayout"),
        QStringLiteral("showsSnoozedInInbox"),  QStringLiteral("accountsOutOfAllInboxes"),
        QStringLiteral("pausedAccounts"),       QStringLiteral("usesWorkspaces"),
        QStringLiteral("activeWorkspaceID"),    QStringLiteral("workspaces"),
        QStringLiteral("smartSenderRules"),     QStringLiteral("smartCategoriesOff"),
        QStringLiteral("needsReplyDone"),       QStringLiteral("needsReplyMarked"),
        QStringLiteral("marksNeedsReply"),      QStringLiteral("smartCategoriesUncounted"),
    };
    return names.contains(name);
}

} // namespace

MailStore::MailStore(std::shared_ptr<SecretStore> secrets, PreferencesStore *preferences, MailNotifier *notifier,
                     MailCache *cache, QObject *parent)
    : QObject(parent), m_secrets(std::move(secrets)), m_preferences(preferences), m_notifier(notifier), m_cache(cache),
      m_tells(this), m_sessions(accountSessionsHost(), m_tuning),
      m_bodies(bodyLoaderHost(), m_messages, m_tuning, cache, &m_cacheWork), m_kept(keptWritesHost(), cache, m_tuning), m_sends(sendQueueHost(), cache),
      m_scheduled(scheduledSendsHost(), m_later, cache, m_tuning), m_snoozing(snoozesHost(), m_later, cache, m_tuning),
      m_inboxWatches(inboxWatchesHost(), m_tuning), m_history(historyBackfillHost(), m_messages, cache, &m_cacheWork, m_tuning),
      m_counts(serverCountsHost(), m_messages, m_folders, m_tuning),
      m_refreshes(mailboxRefreshHost(), m_messages, m_folders, m_tuning),
      m_moves(moveWritesHost(), m_messages, m_kept, m_tuning),
      m_listing(serverListingHost(), m_messages, m_tuning), m_attachments(attachmentLoadsHost()),
      m_replies(heldRepliesHost(), m_messages), m_across(movesAcrossHost(), m_messages, m_folders, cache),
      m_flags(flagWritesHost(), m_kept, m_tuning), m_replyDrafts(replyDraftsHost())
{
    if (testRunFlag())
        m_tells.setQuietWindow(0);
    connect(&m_tells, &TellPacer::messagesTickChanged, this, &MailStore::messagesTickChanged);
    connect(&m_tells, &TellPacer::urgentTickChanged, this, &MailStore::urgentTickChanged);
    connect(&m_tells, &TellPacer::readingTickChanged, this, &MailStore::readingTickChanged);

    m_labels = std::make_unique<MailLabels>(m_preferences.data());
    m_keywords.installMoves();
    addLaterSources();
    m_reloadFollowUps.loadGmailLabels = [this](QStringList ids, bool all) { return m_gmailLabels.load(std::move(ids), all); };
    connect(m_labels.get(), &MailLabels::assignmentsChanged, this, [this] {
        ++m_labelsRevision;
        forgetLists();
    });
    connect(m_labels.get(), &MailLabels::labelsChanged, this, [this] {
        ++m_labelsRevision;
        forgetLists();
    });
    if (m_preferences) {
        m_accounts = m_preferences->mailAccounts();
        m_pins = m_preferences->pinnedMessages();
        m_groupsConversations = m_preferences->groupsConversations();
        m_showsUnreadOnly = m_preferences->showsUnreadOnly();
        connect(m_preferences, &PreferencesStore::settingChanged, this, &MailStore::settingChanged);
    }
    m_reloadFollowUps.announceNewMail = [this](const QStringList &ids, const MailFolder &folder, double sinceRing,
                                             bool withoutRing) {
        announceNewMail(ids, folder, withoutRing ? std::nullopt : std::optional<double>(sinceRing));
    };
    m_reloadFollowUps.reloadConversationFolders = [this](const QStringList &ids, const QString &accountID) {
        reloadConversationFolders(ids, accountID);
    };
    m_reloadFollowUps.readAhead = [this](const MailFolder &folder) { m_bodies.readAhead(folder); };
    m_reloadFollowUps.findLoginCodes = [this](const QStringList &ids) {
        loadInBackground([ids](MailStore &store) { return store.findLoginCodes(ids); });
    };
    setUpSmartInbox();
    forgetLists();
}

MailStore::~MailStore()
{
    m_cacheSave.cancel();
    m_notificationCleanup.cancel();
    m_search.cancelMatching();
    m_delayedRead.cancel();
    m_periodicCheck.cancel();
    for (const auto &t : std::as_const(m_backgroundLoading))
        t.cancel();
    m_cacheWork.waitForDone();
}

void MailStore::setSession(const QString &accountID, std::shared_ptr<MailSession> session)
{
    m_sessions.put(accountID, std::move(session));
}

void MailStore::removeSession(const QString &accountID) { m_sessions.take(accountID); }

void MailStore::settingChanged(const QString &name)
{
    m_smartMemos.context.reset();
    if (name == QLatin1String("smartFolders"))
        m_smartMemos.matchers.clear();
    if (changesMembership(name))
        bumpListRevision();
    else if (isListInput(name))
        forgetLists();
}

void MailStore::bumpListRevision()
{
    ++m_listRevision;
    forgetLists();
}

void MailStore::messagesDidChange()
{
    keepSmartIndexes();
    if (!m_hints.keepsMessageIndex)
        adjustCounts();
    if (m_hints.readOnly) {
        ++m_readRevision;
    } else if (!m_hints.contentOnly) {
        ++m_listRevision;
        if (!m_hints.flagsOnly)
            ++m_groupingRevision;
    }
    rekeySmartCounts();
    forgetLists();
    scheduleCacheSave();
    scheduleNotificationCleanup();
}

void MailStore::tellMessagesChanged() { m_tells.tell(m_hints.quietly, !m_hints.keepsMessageIndex); }

void MailStore::forgetLists()
{
    m_memos.forget();
    emit listsForgotten();
}

void MailStore::adjustCounts()
{
    if (m_folderCounts.isEmpty())
        return;
    bool changed = false;
    for (auto it = m_folderCounts.begin(); it != m_folderCounts.end(); ++it) {
        CountedFolder &entry = it.value();
        // Only folders whose members changed since the last pass are walked,
        // and only their own messages.
        const quint64 revision = m_messages.folderRevision(it.key());
        if (auto seen = m_countsAdjustedAt.constFind(it.key());
            seen != m_countsAdjustedAt.constEnd() && *seen == revision)
            continue;
        m_countsAdjustedAt.insert(it.key(), revision);
        for (Slot s : m_messages.inFolder(it.key())) {
            const MailMessage &m = m_messages.at(s);
            if (entry.covered.contains(m.id()))
                continue;
            const bool covered = !entry.server.nextUID || !m->uid ? m->date <= entry.askedAt
                                                                  : *m->uid < *entry.server.nextUID;
            if (!covered)
                continue;
            entry.covered.insert(m.id());
            if (m->isUnread)
                ++entry.coveredUnread;
            changed = true;
        }
    }
    if (changed)
        tell(Property::folderCounts);
}

void MailStore::setAccounts(QList<MailAccount> accounts)
{
    const bool differs = accounts != m_accounts;
    m_accounts = std::move(accounts);
    if (differs)
        tell(Property::accounts);
    forgetLists();
}

void MailStore::setFolders(QList<MailFolder> folders)
{
    const bool differs = folders != m_folders.folders();
    m_folders.setFolders(std::move(folders));
    foldersDidChange(differs);
}

void MailStore::foldersDidChange(bool differs)
{
    ++m_listRevision;
    ++m_groupingRevision;
    forgetLists();
    if (differs)
        tell(Property::folders);
    saveFolders();
}

void MailStore::saveFolders()
{
    if (!m_cache || m_isRestoring)
        return;
    QHash<QString, QList<MailFolder>> byAccount;
    for (const MailFolder &f : m_folders.folders())
        byAccount[f.accountID()].append(f);
    for (const MailAccount &a : m_accounts)
        if (auto it = byAccount.constFind(a.id); it != byAccount.constEnd() && !it->isEmpty())
            m_cache->saveFolders(a.id, *it);
}

void MailStore::scheduleCacheSave()
{
    if (!m_cache || !m_cacheSave.isFinished())
        return;
    QPointer<MailStore> self(this);
    m_cacheSave = TaskHandle::spawn([self](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepOn(ClockKind::Continuous, std::chrono::seconds(1), token);
        if (!self || token.isCancelled())
            co_return;
        self->m_cacheSave = TaskHandle();
        self->saveToCache();
    });
}

void MailStore::scheduleNotificationCleanup()
{
    if (!m_notifier || !m_notificationCleanup.isFinished())
        return;
    QPointer<MailStore> self(this);
    m_notificationCleanup = TaskHandle::spawn([self](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepOn(ClockKind::Continuous, std::chrono::seconds(1), token);
        if (!self || token.isCancelled())
            co_return;
        self->m_notificationCleanup = TaskHandle();
        self->cleanUpNotifications();
    });
}

bool MailStore::changeTouchesSelection(const QSet<QString> &ids) const
{
    for (const QString &id : ids)
        if (m_selection.contains(id) || m_readingIDs.contains(id))
            return true;
    return false;
}

// ---- per-folder state kept by listing ----

void MailStore::setStatus(const QString &accountID, std::optional<AccountStatus> status)
{
    const auto old = m_status.value(accountID);
    const bool had = m_status.contains(accountID);
    if (status)
        m_status.insert(accountID, *status);
    else
        m_status.remove(accountID);
    if (had != bool(status) || (status && old != *status))
        tell(Property::status);
}

void MailStore::setListedAt(const QString &folderID, Date at)
{
    if (m_listedAt.value(folderID) == at && m_listedAt.contains(folderID))
        return;
    m_listedAt.insert(folderID, at);
    tell(Property::listedAt);
}

void MailStore::setTotal(const QString &folderID, std::optional<qint64> total)
{
    const auto old = m_totals.constFind(folderID);
    const bool same = total ? (old != m_totals.constEnd() && *old == *total) : old == m_totals.constEnd();
    if (total)
        m_totals.insert(folderID, *total);
    else
        m_totals.remove(folderID);
    m_listingsTouched.insert(folderID);
    if (!same)
        tell(Property::totals);
}

void MailStore::setFolderCounts(QHash<QString, CountedFolder> counts)
{
    if (counts == m_folderCounts)
        return;
    m_folderCounts = std::move(counts);
    m_countsAdjustedAt.clear();
    tell(Property::folderCounts);
}

void MailStore::setUIDValidity(const QString &folderID, std::optional<quint32> value)
{
    // Files of attachments kept under the old listing name other messages now.
    if (const auto known = uidValidity(folderID); known && value && *known != *value)
        AttachmentFiles::removeFolder(folderID);
    if (value)
        m_uidValidities.insert(folderID, *value);
    else
        m_uidValidities.remove(folderID);
    m_listingsTouched.insert(folderID);
}

void MailStore::setModSeq(const QString &folderID, std::optional<quint64> value)
{
    if (value)
        m_modSeqs.insert(folderID, *value);
    else
        m_modSeqs.remove(folderID);
    m_listingsTouched.insert(folderID);
}

} // namespace qb
