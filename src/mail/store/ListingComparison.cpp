/*
 * Decides how one page of a folder's server listing is merged into the stored messages: how far
 * down the page reaches, what a listed message takes over from its stored counterpart or a sent
 * copy, which stored messages give way, and whether the result differs. The functions keep no
 * state between calls; replacesStored takes its whole view of the listing from a Context filled
 * beforehand.
 */
#include "mail/store/ListingComparison.h"

#include "mail/model/MailMessage.h"

namespace qb::listing {

std::optional<quint32> oldestListed(const FolderPage &page)
{
    std::optional<quint32> oldest;
    for (const RemoteMessage &r : page.messages)
        if (!oldest || r.uid < *oldest)
            oldest = r.uid;
    return oldest;
}

bool separatedByGap(const QList<MailMessage> &stored, const QSet<QString> &fetchedAhead,
                    std::optional<quint32> oldest)
{
    if (!oldest)
        return false;
    std::optional<quint32> highest;
    for (const MailMessage &m : stored)
        if (m->uid && !fetchedAhead.contains(m.id()) && (!highest || *m->uid > *highest))
            highest = m->uid;
    // Stored UIDs 10 and 20 lie apart from a page whose oldest is 30, but not from one whose
    // oldest is 20, because the page then overlaps the store.
    return highest && *highest < *oldest;
}

std::optional<quint32> bound(const FolderPage &page, std::optional<quint32> oldest)
{
    // A bound of 0 lets any UID pass the at-least test in replacesStored. An empty page with a
    // nonzero total gives no such proof and leaves the bound unset.
    if (page.messages.isEmpty() && page.total == 0)
        return 0;
    return oldest;
}

MailMessage mergeListed(MailMessage listed, const MailMessage *stored, bool readLocally,
                        const std::optional<std::set<quint32>> &keywordsKnown)
{
    // The step for local reads comes last, so that it overrides an unread flag just copied from
    // the stored message.
    listed.update([&](MailMessageFields &f) {
        if (stored) {
            const MailMessageFields &s = stored->fields();
            f.snippet = s.snippet;
            f.hasAttachments = s.hasAttachments;
            if (!f.traits) {
                f.traits = s.traits;
                f.unsubscribe = s.unsubscribe;
                f.listHeadersRead = s.listHeadersRead;
            }
            if (!f.gmailLabels)
                f.gmailLabels = s.gmailLabels;
            if (s.isBodyLoaded) {
                f.body = s.body;
                f.html = s.html;
                f.attachments = s.attachments;
                f.isBodyLoaded = true;
            }
            // Flags the page did not read stay as stored.
            if (keywordsKnown && f.uid && !keywordsKnown->contains(*f.uid)) {
                f.isUnread = s.isUnread;
                f.isFlagged = s.isFlagged;
            }
        }
        // A read not yet written to the server stays read.
        if (readLocally)
            f.isUnread = false;
    });
    return listed;
}

bool isCompleteSentCopy(const MailMessage &m, const QString &folderID, const QHash<QString, Date> &sendingCopies)
{
    return m->folderID == folderID && !m->uid && sendingCopies.contains(m.id()) && m->isBodyLoaded &&
           !m->hasAttachments && m->attachments.isEmpty() && !m->html.value_or(QString()).contains(QLatin1String("cid:"));
}

void fillFromDonor(MailMessage &listed, const MailMessage &donor)
{
    listed.update([&](MailMessageFields &f) {
        f.body = donor->body;
        f.html = donor->html;
        f.attachments = donor->attachments;
        f.isBodyLoaded = true;
        if (f.snippet.isEmpty())
            f.snippet = donor->snippet;
    });
}

bool replacesStored(const MailMessage &m, const Context &c)
{
    if (m->folderID != c.folderID)
        return false;
    const QString &id = m.id();
    if (c.fetchedAhead.contains(id)) {
        if (c.listedIDs.contains(id) || (m->messageID && m->messageID->isIn(c.listedMessageIDs)))
            return true;
        // A message fetched before the listing began, with a UID within the page's reach, would
        // have been listed if it still existed, so its absence drops it. One fetched later stays.
        const auto at = c.fetchedAheadAt.constFind(id);
        if (at != c.fetchedAheadAt.constEnd() && *at < c.listingStart && m->uid && c.bound)
            return *m->uid >= *c.bound;
        return false;
    }
    if (c.keptMoves.contains(id))
        return false;
    if (!m->uid) {
        const auto waits = c.sendingCopies.constFind(id);
        if (waits != c.sendingCopies.constEnd()) {
            // Past its deadline the copy goes regardless. Before that it goes once a merged
            // message carries its Message-ID, or, if it has none, once some merged message lacks
            // one too.
            if (*waits < c.now)
                return true;
            return m->messageID ? m->messageID->isIn(c.mergedMessageIDs) : c.mergedLacksMessageID;
        }
    }
    // With an oldest listed UID of 50, stored 50 and 70 go, while 49 faces the tests below.
    if (!c.oldestListed || !m->uid || *m->uid >= *c.oldestListed)
        return true;
    // Older messages that adjoin the page stay. Across a gap only flagged, pinned or selected ones
    // do.
    if (!c.gap || m->isFlagged)
        return false;
    if (c.pins.contains(m.accountID() + QLatin1Char('|') + m->messageID.value_or(id)))
        return false;
    return !c.selection.contains(id);
}

MailMessage listingForm(MailMessage message)
{
    if (message->body.isEmpty() && !message->html && message->attachments.isEmpty() && !message->isBodyLoaded)
        return message;
    message.update([](MailMessageFields &f) {
        f.body.clear();
        f.html.reset();
        f.attachments.clear();
        f.isBodyLoaded = false;
    });
    return message;
}

bool changesFolder(const QList<MailMessage> &replaced, const QList<MailMessage> &merged)
{
    // Messages hash by id; equality compares every field.
    QSet<MailMessage> before, after;
    before.reserve(replaced.size());
    after.reserve(merged.size());
    for (const MailMessage &m : replaced)
        before.insert(listingForm(m));
    for (const MailMessage &m : merged)
        after.insert(listingForm(m));
    return before != after;
}

} // namespace qb::listing
