#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

#include <chrono>

namespace qb {

// Replaces what the page covers, keeps what the store knew of each message
// and local work in flight. A new UIDVALIDITY first drops the folder's
// messages and its cached bodies.
MailStore::ListingOutcome MailStore::compareListing(const MailFolder &folder, const FolderPage &page,
                                                    ContinuousClock::time_point listingStart)
{
    const QString &folderID = folder.id();
    ListingOutcome outcome;

    // A new UIDVALIDITY means the folder's UIDs name other messages now, and
    // ids ("folder|UID") come back for other messages: nothing known under
    // the old ones may stay, neither the messages, their cached bodies nor
    // local reads waiting to be written.
    if (const auto known = m_listingState.uidValidity(folderID); known && *known != page.uidValidity) {
        QSet<QString> gone;
        for (const Slot s : m_messages.inFolder(folderID))
            gone.insert(m_messages.at(s).id());
        qCInfo(lcMail) << "list: UIDVALIDITY changed; dropping" << gone.size() << "stored messages of"
                       << priv(folderID);
        if (!gone.isEmpty()) {
            ChangeHints hints;
            hints.quietly = !changeTouchesSelection(gone);
            changeMessages(hints, [&](StoredMessages &messages) { messages.removeIDs(gone); });
        }
        for (const QString &id : std::as_const(gone)) {
            m_unsyncedReads.remove(id);
            m_flags.dropRecent(id);
        }
        if (m_cache)
            m_cache->removeFolder(folderID, folder.accountID());
    }
    m_listingState.setUIDValidity(folderID, page.uidValidity);
    m_kept.letGoStaleOf(folderID);
    m_listingState.setModSeq(folderID, page.highestModSeq);
    outcome.newMailIDs = newMailSince(page.messages, page.uidValidity, folder);

    // The folder's own messages, from its index: the first of a repeated id wins.
    QHash<QString, MailMessage> storedByID;
    QList<MailMessage> folderMessages;
    const std::vector<Slot> &members = m_messages.inFolder(folderID);
    folderMessages.reserve(qsizetype(members.size()));
    for (const Slot s : members) {
        const MailMessage &m = m_messages.at(s);
        folderMessages.append(m);
        if (!storedByID.contains(m.id()))
            storedByID.insert(m.id(), m);
    }

    listing::Context context;
    context.folderID = folderID;
    context.oldestListed = listing::oldestListed(page);
    context.gap = listing::separatedByGap(folderMessages, m_fetchedAhead, context.oldestListed);
    context.bound = listing::bound(page, context.oldestListed);
    for (const RemoteMessage &r : page.messages) {
        context.listedIDs.insert(folderID + QLatin1Char('|') + QString::number(r.uid));
        if (r.messageID)
            context.listedMessageIDs.insert(*r.messageID);
    }
    context.fetchedAhead = m_fetchedAhead;
    context.fetchedAheadAt = m_fetchedAheadAt;
    context.listingStart = listingStart;
    context.keptMoves = m_moves.unlanded();
    context.sendingCopies = m_sendingCopies;
    context.pins = QSet<QString>(m_pins.cbegin(), m_pins.cend());
    context.selection = m_selection;
    context.now = Date::now();

    // Local sent copies whose body can serve the server's copy when it is
    // listed, so that it need not be fetched again.
    QHash<QString, MailMessage> donors;
    if (!m_sendingCopies.isEmpty())
        for (const MailMessage &m : std::as_const(folderMessages))
            if (m->messageID && listing::isCompleteSentCopy(m, folderID, m_sendingCopies) && !donors.contains(*m->messageID))
                donors.insert(*m->messageID, m);

    // The page's messages as stored, less those moved away locally and those
    // the store already shows in another folder under the same id.
    QList<MailMessage> &merged = outcome.merged;
    QList<MailMessage> filledFromDonors;
    merged.reserve(page.messages.size());
    for (const RemoteMessage &r : page.messages) {
        MailMessage listed = listedMessage(r, folder);
        if (m_moves.unlanded().contains(listed.id()))
            continue;
        if (const MailMessage *there = m_messages.find(listed.id()); there && (*there)->folderID != folderID)
            continue;
        const auto stored = storedByID.constFind(listed.id());
        const bool readLocally = m_unsyncedReads.contains(listed.id());
        MailMessage made = listing::mergeListed(std::move(listed), stored == storedByID.constEnd() ? nullptr : &*stored,
                                                readLocally, page.keywordsKnown);
        if (!made->isBodyLoaded && made->messageID)
            if (const auto donor = donors.constFind(*made->messageID); donor != donors.constEnd()) {
                listing::fillFromDonor(made, *donor);
                filledFromDonors.append(made);
            }
        merged.append(m_flags.applyRecent(std::move(made)));
    }
    for (const MailMessage &m : std::as_const(merged)) {
        if (m->messageID)
            context.mergedMessageIDs.insert(*m->messageID);
        else
            context.mergedLacksMessageID = true;
    }

    const auto compareStart = ContinuousClock::now();
    QList<MailMessage> replaced;
    QSet<QString> replacedIDs;
    bool lettingSentCopyGo = false;
    for (const MailMessage &m : std::as_const(folderMessages))
        if (listing::replacesStored(m, context)) {
            replaced.append(m);
            replacedIDs.insert(m.id());
            if (!m->uid && m_sendingCopies.contains(m.id()))
                lettingSentCopyGo = true;
        }
    outcome.changed = lettingSentCopyGo || listing::changesFolder(replaced, merged);
    logListTime(QStringLiteral("listing comparison"), compareStart, m_messages.size());

    if (outcome.changed) {
        for (const MailMessage &m : std::as_const(merged))
            if (!storedByID.contains(m.id()) && m->snippet.isEmpty() && !m->isBodyLoaded)
                outcome.previewCandidates.append(m.id());
        if (!outcome.previewCandidates.isEmpty())
            outcome.tellHold = m_tells.holdTells();
        ChangeHints hints;
        // Quiet unless a shown message changed: changeMessages checks.
        hints.quietly = true;
        changeMessages(hints, [&](StoredMessages &messages) {
            // Only the folder's members can be replaced; walk them, not the store.
            std::vector<Slot> replacedSlots;
            for (const Slot s : messages.inFolder(folderID))
                if (replacedIDs.contains(messages.at(s).id()))
                    replacedSlots.push_back(s);
            messages.removeSlots(replacedSlots);
            for (const MailMessage &m : std::as_const(merged))
                messages.append(m);
        });
        if (lettingSentCopyGo)
            for (auto it = m_sendingCopies.begin(); it != m_sendingCopies.end();) {
                const MailMessage *m = m_messages.find(it.key());
                if (m && !(*m)->uid)
                    ++it;
                else
                    it = m_sendingCopies.erase(it);
            }
        for (const MailMessage &m : std::as_const(filledFromDonors))
            m_bodies.cacheBody(RemoteBody{m->body, m->html, {}}, m);
    }

    // Label keywords: of the page messages whose keywords the page read.
    QList<RemoteMessage> keywordHeaders;
    if (!page.keywordsKnown)
        keywordHeaders = page.messages;
    else
        for (const RemoteMessage &r : page.messages)
            if (page.keywordsKnown->count(r.uid))
                keywordHeaders.append(r);
    outcome.keywordChanges = m_keywords.takeListing(keywordHeaders, merged, folder, page.takesKeywords);

    if (!m_listingState.totals().contains(folderID) || m_listingState.totals().value(folderID) != page.total)
        m_listingState.setTotal(folderID, page.total);
    m_listingState.markLoaded(folderID);
    m_listedThisLaunch.insert(folderID);
    ++m_folderListings[folderID];

    if (!m_fetchedAhead.isEmpty()) {
        // The selection follows a message fetched ahead to its listed copy.
        QHash<QString, QString> listedByMessageID;
        for (const MailMessage &m : std::as_const(merged))
            if (m->messageID)
                listedByMessageID.insert(*m->messageID, m.id());
        QHash<QString, QString> follows;
        for (const QString &id : std::as_const(m_selection)) {
            if (!m_fetchedAhead.contains(id) || m_messages.contains(id))
                continue;
            const auto old = storedByID.constFind(id);
            if (old != storedByID.constEnd() && (*old)->messageID && listedByMessageID.contains(*(*old)->messageID))
                follows.insert(id, listedByMessageID.value(*(*old)->messageID));
        }
        if (!follows.isEmpty()) {
            QSet<QString> selection;
            for (const QString &id : std::as_const(m_selection))
                selection.insert(follows.value(id, id));
            setSelection(std::move(selection));
        }
        for (auto it = m_fetchedAhead.begin(); it != m_fetchedAhead.end();) {
            if (context.listedIDs.contains(*it) || !m_messages.contains(*it))
                it = m_fetchedAhead.erase(it);
            else
                ++it;
        }
        for (auto it = m_fetchedAheadAt.begin(); it != m_fetchedAheadAt.end();) {
            if (m_fetchedAhead.contains(it.key()))
                ++it;
            else
                it = m_fetchedAheadAt.erase(it);
        }
    }

    // Selected messages that left the store leave the selection.
    QSet<QString> kept;
    for (const QString &id : std::as_const(m_selection))
        if (m_messages.contains(id))
            kept.insert(id);
    if (kept.size() != m_selection.size())
        setSelection(std::move(kept));

    m_listingState.setListedAt(folderID, Date::now());
    m_loadTrouble.listed(folder);
    return outcome;
}

} // namespace qb

namespace qb {

QCoro::Task<bool> MailStore::reload(QString folderID, bool quietly, bool retries, std::function<void()> listed)
{
    const auto found = folder(folderID);
    if (!found)
        co_return false;
    const MailFolder theFolder = *found;   // a later change of the folder list does not reach this run
    const std::shared_ptr<MailSession> session = m_sessions.session(theFolder.accountID());
    if (!session)
        co_return false;
    if (m_listingState.loadingFolders().contains(folderID)) {
        m_pendingReloads.insert(folderID);
        co_return true;
    }
    QSet<QString> loading = m_listingState.loadingFolders();
    loading.insert(folderID);
    m_listingState.setLoadingFolders(std::move(loading));
    const auto since = ContinuousClock::now();
    m_refreshes.noteListingStarted(folderID, since);

    QPointer<MailStore> self(this);
    // The watchdog holds the store weakly and acts only on this very listing.
    keepBackground(TaskHandle::spawn([self, folderID, since](CancellationToken token) -> QCoro::Task<void> {
        if (self)
            co_await self->m_listing.guardListing(folderID, since, token);
    }));

    const auto listingStart = ContinuousClock::now();
    std::optional<FolderPage> page;
    std::exception_ptr failure;
    try {
        page = co_await m_listing.listFolderPage(theFolder, session, retries);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    ListingOutcome outcome;
    if (page) {
        co_await waitOutOpening();
        if (!self)
            co_return false;
        outcome = compareListing(theFolder, *page, listingStart);
    } else {
        co_await m_loadTrouble.take(failure, theFolder, quietly, listingStart);
        if (!self)
            co_return false;
    }

    // The attempt has ended, whatever came of it.
    QSet<QString> stillLoading = m_listingState.loadingFolders();
    stillLoading.remove(folderID);
    m_listingState.setLoadingFolders(std::move(stillLoading));
    m_refreshes.noteListingEnded(folderID);
    if (listed)
        listed();
    if (m_pendingReloads.remove(folderID)) {
        keepBackground(TaskHandle::spawn([self, folderID](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->reload(folderID, false, true);
        }));
    }

    co_await followListing(theFolder, outcome, bool(page));
    co_return bool(page);
}

QCoro::Task<void> MailStore::followListing(MailFolder folder, ListingOutcome outcome, bool listed)
{
    QPointer<MailStore> self(this);
    const ReloadFollowUps hooks = m_reloadFollowUps;   // a hook replaced meanwhile does not reach this run
    const QSet<QString> newMail(outcome.newMailIDs.cbegin(), outcome.newMailIDs.cend());

    // New mail: previews first, so that the announcement can show them.
    if (!outcome.newMailIDs.isEmpty()) {
        const auto rang = m_inboxWatches.rangAt().constFind(folder.id());
        const bool withoutRing = rang == m_inboxWatches.rangAt().constEnd();
        const double sinceRing = withoutRing ? 0 : Date::now().secondsSince(*rang);
        noteArrivedElsewhere(outcome.newMailIDs, folder.accountID());
        QList<MailMessage> arrived;
        for (const QString &id : std::as_const(outcome.newMailIDs))
            if (const auto m = message(id))
                arrived.append(*m);
        co_await loadPreviews(arrived, folder, m_tuning.shownPreviewTimeout, false);
        if (!self)
            co_return;
        if (hooks.announceNewMail)
            hooks.announceNewMail(outcome.newMailIDs, folder, sinceRing, withoutRing);
        if (hooks.findLoginCodes)
            hooks.findLoginCodes(outcome.newMailIDs);
        if (hooks.reloadConversationFolders)
            hooks.reloadConversationFolders(outcome.newMailIDs, folder.accountID());
        dropAnsweredFollowUps();
    }

    // Previews of the messages shown first, under a short limit, while the
    // views' tell waits for them.
    QList<MailMessage> shownFirst;
    for (const QString &id : std::as_const(outcome.previewCandidates))
        if (!newMail.contains(id))
            if (const auto m = message(id))
                shownFirst.append(*m);
    std::stable_sort(shownFirst.begin(), shownFirst.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    if (shownFirst.size() > m_tuning.previewGroupSize)
        shownFirst.erase(shownFirst.begin() + m_tuning.previewGroupSize, shownFirst.end());
    QSet<QString> justPreviewed;
    if (!shownFirst.isEmpty()) {
        const bool ok = co_await loadPreviews(shownFirst, folder, m_tuning.shownPreviewTimeout, false);
        if (!self)
            co_return;
        if (ok)
            for (const MailMessage &m : std::as_const(shownFirst))
                justPreviewed.insert(m.id());
    }
    if (outcome.tellHold)
        m_tells.releaseHold(*outcome.tellHold);

    co_await m_keywords.write(outcome.keywordChanges, folder);
    if (!self)
        co_return;

    if (folder.role == MailFolder::Role::inbox && m_preferences && m_preferences->smartInbox())
        keepBackground(TaskHandle::spawn([self, folder](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_counts.askTraits(folder);
        }));
    if (!listed)
        co_return;

    QSet<QString> mergedIDs;
    QStringList mergedList;
    for (const MailMessage &m : std::as_const(outcome.merged)) {
        mergedIDs.insert(m.id());
        mergedList.append(m.id());
    }
    if (m_keywords.folders().contains(folder.id())) {
        co_await m_keywords.writePending(folder.id(), mergedIDs);
        if (!self)
            co_return;
    }
    QList<MailMessage> rest;
    for (const QString &id : std::as_const(mergedList))
        if (!justPreviewed.contains(id))
            if (const auto m = message(id))
                rest.append(*m);
    co_await loadPreviews(rest, folder, m_tuning.shownPreviewTimeout, true);
    if (!self)
        co_return;
    if (hooks.loadGmailLabels) {
        co_await hooks.loadGmailLabels(mergedList, m_folderListings.value(folder.id()) == 1);
        if (!self)
            co_return;
    }
    if (hooks.readAhead)
        hooks.readAhead(folder);
    const QString accountID = folder.accountID();
    const QStringList ids{folder.id()};
    keepBackground(TaskHandle::spawn([self, accountID, ids](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->m_counts.refreshCounts(accountID, ids);
    }));
}

} // namespace qb
