// Message listings: the newest page, searches and filtered listings,
// previews and list headers, the conversion into RemoteMessage with stable
// local numbers, and the delta baseline each listing starts.

#include "mail/graph/GraphHelpers.h"
#include "mail/graph/GraphSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/LabelKeyword.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Logging.h"

#include <algorithm>

namespace qb {

namespace {

// Shared by the page listings and both delta walks, so a message from either carries the same
// fields. The delta links are built without the headers, which is why fillHeaders() asks for them
// again.
const QString listingFields = QStringLiteral(
    "id,subject,from,toRecipients,ccRecipients,bccRecipients,replyTo,receivedDateTime,isRead,flag,internetMessageId,"
    "bodyPreview,hasAttachments,isDraft,categories");
// Built from the constant above, which must stay defined first: constants of one source file are
// initialised in the order they are written.
const QString listingFieldsWithHeaders = listingFields + QStringLiteral(",internetMessageHeaders");

// Missing fields are read as an empty preview and no attachments, so every message yields a
// preview that can be kept.
RemotePreview previewOf(const GraphMessage &m)
{
    return RemotePreview{snippetFromBody(m.bodyPreview.value_or(QString())), m.hasAttachments.value_or(false)};
}

// A recipient without an address object becomes an empty MailAddress and is not dropped, so
// addressesOf() returns as many entries as the server sent.
MailAddress addressOf(const GraphRecipient &r)
{
    if (!r.emailAddress)
        return MailAddress();
    return MailAddress(r.emailAddress->name.value_or(QString()), r.emailAddress->address.value_or(QString()));
}

QList<MailAddress> addressesOf(const std::optional<QList<GraphRecipient>> &list)
{
    QList<MailAddress> out;
    if (list)
        for (const auto &r : *list)
            out.append(addressOf(r));
    return out;
}

// A link from an answer that leads away from Graph is never followed: it
// would carry the account's token elsewhere.
bool followable(const QString &link)
{
    if (!link.startsWith(QLatin1String("https://")) && !link.startsWith(QLatin1String("http://")))
        return true;
    return GraphAddress::isGraphLink(QUrl::fromEncoded(link.toUtf8(), QUrl::StrictMode));
}

bool isStatus(const GraphError &e, int code)
{
    // The case is tested first, so a status code is read only from an error that is a status
    // error.
    return e.errorCase() == GraphError::Case::status && e.statusCode() == code;
}

// Inside a quoted filter value an apostrophe is written twice, or it would end the value early:
// O'Brien becomes O''Brien. This has to happen before the text is percent-encoded.
QString doubledApostrophes(QString text) { return text.replace(QLatin1Char('\''), QStringLiteral("''")); }

std::optional<MailUnsubscribe> unsubscribeOf(const GraphMessage &m)
{
    return MailUnsubscribe::parse(m.header(QStringLiteral("List-Unsubscribe")),
                                  m.header(QStringLiteral("List-Unsubscribe-Post")));
}

MailTraits traitsOf(const GraphMessage &m)
{
    return traitsFromHeaders([&m](const QString &name) { return m.header(name); });
}

} // namespace

// ---------------------------------------------------------------- conversion

QHash<quint32, QString> GraphSession::remoteIDsOf(const QString &folderID, const UIDs &uids) const
{
    if (uids.isEmpty())
        return {};
    return m_ids->remoteIDs(m_accountID, folderID, uids);
}

// Converts one message under a local number already given out, and keeps its preview in m_learned
// on the way. A later previews() call for a listed message is then answered from there without a
// request.
RemoteMessage GraphSession::remoteMessage(const GraphMessage &m, quint32 uid)
{
    m_learned.insert(m.id, previewOf(m));
    RemoteMessage r;
    r.uid = uid;
    if (m.from)
        r.from = addressOf(*m.from);
    r.to = addressesOf(m.toRecipients);
    r.cc = addressesOf(m.ccRecipients);
    r.bcc = addressesOf(m.bccRecipients);
    r.replyTo = addressesOf(m.replyTo);
    r.subject = m.subject.value_or(QString());
    r.date = receiptDate(m.receivedDateTime);
    const MessageFlags flags = messageFlags(m);
    r.isUnread = flags.isUnread;
    r.isFlagged = flags.isFlagged;
    r.keywords = flags.keywords;
    r.messageID = m.internetMessageId;
    r.inReplyTo = m.header(QStringLiteral("In-Reply-To"));
    // Without the headers nothing can be said about the traits, so they keep their default value
    // and are not worked out from nothing.
    if (m.internetMessageHeaders)
        r.traits = traitsOf(m);
    r.unsubscribe = unsubscribeOf(m);
    return r;
}

// Every listing ends here: removed entries are dropped, the rest sorted newest first, cut to the
// limit, numbered and converted. The sorting makes the result's order independent of the server's,
// which matters for searches and filters sent without an order.
QList<RemoteMessage> GraphSession::remoteMessages(QList<GraphMessage> messages, const QString &folderID,
                                                  std::optional<int> limit)
{
    // Dated once, then ordered newest first.
    QList<std::pair<Date, GraphMessage>> dated;
    // The date is read before the message is moved, since a braced list is evaluated from left to
    // right. Entries marked as removed have no content to list.
    for (auto &m : messages)
        if (!m.removed)
            dated.append({receiptDate(m.receivedDateTime), std::move(m)});
    // A stable sort leaves messages of equal date in the order the server gave them, so repeated
    // listings don't shuffle them.
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // Cut after sorting, so the oldest go: with five messages and a limit of 3, the two oldest are
    // dropped and get no local number here. A negative limit counts as 0.
    if (limit && dated.size() > *limit)
        dated.resize(std::max(0, *limit));
    QList<GraphMessage> live;
    live.reserve(dated.size());
    for (auto &entry : dated)
        live.append(std::move(entry.second));
    // Numbered oldest first, so that newer mail gets the higher numbers.
    QStringList ids;
    for (auto it = live.crbegin(); it != live.crend(); ++it)
        ids.append(it->id);
    const QHash<QString, quint32> uids = ids.isEmpty() ? QHash<QString, quint32>() : m_ids->localIDs(m_accountID, folderID, ids);
    QList<RemoteMessage> out;
    out.reserve(live.size());
    for (const GraphMessage &m : live) {
        const quint32 uid = uids.value(m.id, 0);
        if (uid == 0) {
            // Without a number it would collide with every other such message.
            qCWarning(lcMail).noquote() << "graph: a listed message got no local number and is left out";
            continue;
        }
        out.append(remoteMessage(m, uid));
    }
    return out;
}

// ---------------------------------------------------------------- pages

QCoro::Task<GraphList<GraphMessage>> GraphSession::listPage(QString path)
{
    // Copied because another listing may change m_selectsHeaders while this one waits. The copy
    // says what this request really asked for, and so whether a retry without headers makes sense.
    const bool withHeaders = m_selectsHeaders;
    bool refused = false;
    try {
        co_return co_await get<GraphList<GraphMessage>>(withSelect(path, withHeaders ? listingFieldsWithHeaders
                                                                                      : listingFields));
    } catch (const GraphError &e) {
        if (!withHeaders || !isStatus(e, 400))
            throw;
        // A coroutine can't wait inside a catch block, so the handler only notes the refusal and
        // the second request follows after it.
        refused = true;
    }
    Q_ASSERT(refused);
    // The server will not give the headers: listings go without them from now on.
    GraphList<GraphMessage> page = co_await get<GraphList<GraphMessage>>(withSelect(path, listingFields));
    // Reached only when the same path succeeded without the headers. If the 400 came from the path
    // itself, such as an order the filter doesn't allow, the second request throws too and the
    // headers stay selected for other listings.
    m_selectsHeaders = false;
    co_return page;
}

QCoro::Task<qint64> GraphSession::totalCount(QString folderID)
{
    const GraphFolder folder = co_await get<GraphFolder>(QStringLiteral("me/mailFolders/") + folderID
                                                         + QStringLiteral("?$select=id,displayName,totalItemCount"));
    // A folder answer without a count is taken as 0, not as an error.
    co_return folder.totalItemCount.value_or(0);
}

// The number of pages a delta walk may take to cover that many messages: the full pages, three
// spare, and at least ten. Up to seven full pages' worth stays at 10, eight gives 8 + 3 = 11, and
// deltaWalkPages caps it. That cap must not fall below 10, as std::clamp needs its bounds in
// order.
int GraphSession::walkPages(qsizetype messages)
{
    if (messages >= deltaReachable)
        return deltaWalkPages;
    return std::clamp(int(messages / deltaPageSize) + 3, 10, deltaWalkPages);
}

// Walks the folder's delta from the given date, or from its beginning without one, until the
// server hands out the link for later changes. The messages passed on the way are not returned,
// only their previews are kept; the listing that follows brings the rows themselves.
QCoro::Task<void> GraphSession::startDelta(QString path, QString folderID, std::optional<Date> since, qsizetype reach)
{
    auto self = shared_from_this();
    // The old baseline goes first, so that a walk which fails or runs out of pages leaves none
    // behind. changes() then answers with nothing, and the folder is listed afresh.
    m_deltas.erase(path);
    QString link = QStringLiteral("me/mailFolders/") + folderID + QStringLiteral("/messages/delta?$select=")
        + listingFields + QStringLiteral("&$orderby=receivedDateTime desc");
    if (since)
        link += QStringLiteral("&$filter=receivedDateTime ge ") + internetDateTime(*since);
    const int most = walkPages(reach);
    try {
        for (int pages = 1;; ++pages) {
            HTTPRequest request = co_await makeRequest("GET", link, std::nullopt, deltaPageSize);
            const QByteArray answer = co_await perform(std::move(request));
            const auto page = decodeAnswer<GraphList<GraphMessage>>(answer);
            for (const auto &m : page.value)
                if (!m.removed)
                    m_learned.insert(m.id, previewOf(m));
            if (page.deltaLink) {
                // Without a start date the walk covered everything, so the reach is the
                // wholeFolder mark instead of a count.
                m_deltas[path] = Delta{*page.deltaLink, since.value_or(Date::distantPast()), {},
                                       since ? reach : wholeFolder};
                co_return;
            }
            // Tested after the delta link, so a link that arrives on the last permitted page still
            // counts.
            if (!page.nextLink || pages >= most)
                co_return;
            link = *page.nextLink;
        }
    } catch (const std::exception &) {
        // Without a baseline the folder is listed afresh next time.
    }
}

// The receipt date of the nth newest message, n counting from 1: for n = 50 it skips 49 and reads
// one. No date means that the folder holds fewer than n, which callers take as a reason to cover
// the whole folder.
QCoro::Task<std::optional<Date>> GraphSession::dateOfNewest(QString folderID, int n)
{
    const auto page = co_await get<GraphList<GraphMessage>>(
        QStringLiteral("me/mailFolders/") + folderID
        + QStringLiteral("/messages?$orderby=receivedDateTime desc&$skip=%1&$top=1&$select=id,receivedDateTime").arg(n - 1));
    if (page.value.isEmpty())
        co_return std::nullopt;
    co_return receiptDate(page.value.first().receivedDateTime);
}

// Works out where the next older page starts. It normally goes by the date of this page's last
// message, together with the ids already delivered from that same second; the server's own link
// serves only when there is no date. No next link means the folder's end.
std::optional<GraphSession::OlderPages> GraphSession::olderPagesAfter(const GraphList<GraphMessage> &page, int size,
                                                                     const std::optional<OlderPages> &before)
{
    if (!page.nextLink)
        return std::nullopt;
    OlderPages next;
    next.size = size;
    next.depth = before ? before->depth : 0;
    // Messages asked for again because they share the boundary second are not counted twice. After
    // a first page of 50, a second of 52 that repeats two brings the depth to 100.
    for (const GraphMessage &m : page.value)
        if (!before || !before->delivered.contains(m.id))
            ++next.depth;
    const Date last = page.value.isEmpty() ? Date::distantPast() : receiptDate(page.value.last().receivedDateTime);
    if (last == Date::distantPast()) {
        // Nothing to go on by date: the server's link is all there is.
        next.link = page.nextLink;
        return next;
    }
    next.before = last;
    // When a whole page lies within one second, the next one starts at that second again. The ids
    // of the earlier pages must then be carried along, or their messages would be delivered a
    // second time.
    if (before && before->before == last)
        next.delivered = before->delivered;
    for (const GraphMessage &m : page.value)
        if (receiptDate(m.receivedDateTime) == last)
            next.delivered.insert(m.id);
    return next;
}

// How many messages to ask for and the date they must be older than. With a size of 50, two
// delivered and a last date of 10:00:05, it gives 52 and 10:00:06. The older pages must have a
// date, so callers deal with those that hold a link first.
std::pair<qsizetype, Date> GraphSession::olderPageWindow(const OlderPages &older)
{
    // The page starts within the second the last one ended in, so that mail
    // of that second not yet delivered comes too; what was delivered is
    // asked for on top and left out.
    Date end = older.before->addingSeconds(1);
    qsizetype extra = older.delivered.size();
    // A page is held to 1000 messages. With a size of 500 and 501 delivered, the sum is 1001, so
    // the next page starts before that second, at the plain size.
    if (older.size + extra > 1000) {
        qCWarning(lcMail).noquote() << "graph: more messages in one second than a page holds; older pages go on before it";
        end = *older.before;
        extra = 0;
    }
    return {older.size + extra, end};
}

QString GraphSession::olderPagePath(const QString &folderID, const OlderPages &older) const
{
    if (older.link)
        return *older.link;
    const auto [top, end] = olderPageWindow(older);
    return QStringLiteral("me/mailFolders/") + folderID
        + QStringLiteral("/messages?$top=%1&$filter=receivedDateTime lt %2&$orderby=receivedDateTime desc")
              .arg(top)
              .arg(internetDateTime(end));
}

// Replaces a folder's delta with one that reaches at least as far as an older page just read. True
// means nothing is left to do for this page, also when it lies beyond what can be watched; false
// asks the caller to try again later. The told messages are those of the pages not yet covered,
// with their dates.
QCoro::Task<bool> GraphSession::widenDelta(QString path, QString folderID, OlderPages older, QHash<QString, Date> told)
{
    auto self = shared_from_this();
    const auto it = m_deltas.find(path);
    if (it == m_deltas.end())
        co_return false;
    // A copy, because the map may change during the requests below. Its link later shows whether
    // the folder still has the same delta.
    const Delta before = it->second;
    // The delta reaches the whole page already: nothing to ask.
    const qsizetype needed = older.depth + older.size;
    if (needed <= before.reach || before.reach >= deltaReachable)
        co_return true;
    if (needed > deltaReachable)
        qCInfo(lcMail).noquote() << QStringLiteral("graph: older mail of a folder beyond its newest %1 messages is not "
                                                   "watched for changes")
                                        .arg(deltaReachable);
    // Twice as far as before, so that a long scroll walks the folder a few
    // times only, and never further than a walk can go.
    qsizetype target = std::min(std::max(needed, 2 * before.reach), deltaReachable);
    // How far back that is: the date of the message that deep, or the
    // folder's beginning when it holds fewer.
    std::optional<Date> reach;
    std::optional<QString> wider;
    QList<GraphMessage> drained;
    QList<GraphMessage> retold;
    bool whole = false;
    try {
        if (older.link) {
            // A page without dates to go by: only the whole folder will do.
            const qint64 total = co_await totalCount(folderID);
            if (total > deltaReachable) {
                qCInfo(lcMail).noquote() << "graph: older mail of a folder is not watched for changes";
                co_return true;
            }
            // The reach date stays unset in this branch, so the walk below carries no filter and
            // covers the whole folder.
            target = total;
        } else if (target > older.depth) {
            // Counted from where the page begins, as the listing counted;
            // the window asks again for the messages of its second already delivered.
            const auto [top, end] = olderPageWindow(older);
            // The window begins with the messages delivered before, so these are skipped as well.
            // With depth 100, size 50, two delivered and a target of 200, top is 52 and the skip
            // is 200 - 100 + 2 - 1 = 101, which lands on the 200th newest message.
            const qsizetype skip = target - older.depth + (top - older.size) - 1;
            const auto last = co_await get<GraphList<GraphMessage>>(
                QStringLiteral("me/mailFolders/") + folderID
                + QStringLiteral("/messages?$filter=receivedDateTime lt %1&$orderby=receivedDateTime desc&$skip=%2"
                                 "&$top=1&$select=id,receivedDateTime")
                      .arg(internetDateTime(end))
                      .arg(skip));
            // An empty answer means the folder ends before that depth. The date stays unset, and
            // the delta is started without a filter.
            if (!last.value.isEmpty())
                reach = receiptDate(last.value.first().receivedDateTime);
        } else {
            // The page lies below what a walk can reach: as far as it goes from the newest.
            reach = co_await dateOfNewest(folderID, int(target));
        }
        // A new delta would start no earlier than the present one, so only the counted reach is
        // raised, and only if the folder still has the same delta.
        if (reach && *reach >= before.since) {
            // Mail of one second reaches that far already.
            if (const auto now = m_deltas.find(path); now != m_deltas.end() && now->second.link == before.link)
                now->second.reach = std::max(now->second.reach, target);
            co_return true;
        }
        // The wider baseline first, then what the narrower delta still
        // holds: the two overlap, so no change of the time between falls through.
        QString link = QStringLiteral("me/mailFolders/") + folderID + QStringLiteral("/messages/delta?$select=")
            + listingFields + QStringLiteral("&$orderby=receivedDateTime desc");
        if (reach)
            link += QStringLiteral("&$filter=receivedDateTime ge ") + internetDateTime(*reach);
        const int most = walkPages(target);
        for (int pages = 1; pages <= most && !wider; ++pages) {
            HTTPRequest request = co_await makeRequest("GET", link, std::nullopt, deltaPageSize);
            const auto page = decodeAnswer<GraphList<GraphMessage>>(co_await perform(std::move(request)));
            for (const auto &m : page.value) {
                if (m.removed)
                    continue;
                m_learned.insert(m.id, previewOf(m));
                // Ticks off the page's messages as the baseline meets them. Those still in the
                // told list after the walk were not found in the folder any more.
                if (told.remove(m.id))
                    retold.append(m);
            }
            if (page.deltaLink)
                wider = page.deltaLink;
            else if (page.nextLink)
                link = *page.nextLink;
            else
                break;
        }
        // Now the narrower delta is read from where it stands, but only if the wider one got its
        // link. Its entries count only when it reaches its own end, since a part of them would
        // lose the remaining changes.
        link = before.link;
        for (int pages = 0; wider && pages < 20 && followable(link); ++pages) {
            HTTPRequest request = co_await makeRequest("GET", link, std::nullopt, deltaPageSize);
            auto page = decodeAnswer<GraphList<GraphMessage>>(co_await perform(std::move(request)));
            drained.append(std::move(page.value));
            if (page.deltaLink) {
                whole = true;
                break;
            }
            if (!page.nextLink)
                break;
            link = *page.nextLink;
        }
    } catch (const std::exception &) {
        whole = false;
    }
    // Nothing in m_deltas has been touched up to here, so giving up costs no changes.
    if (!wider || !whole) {
        // The narrower delta stays; a later page tries again.
        qCInfo(lcMail).noquote() << "graph: older mail of a folder is not watched for changes yet";
        co_return false;
    }
    // Unless a fresh listing began the folder's delta again meanwhile.
    const auto now = m_deltas.find(path);
    // The link also differs when changes() moved the delta on meanwhile. The entries drained from
    // the old link have been told by then, and the wider delta is dropped.
    if (now == m_deltas.end() || now->second.link != before.link)
        co_return false;
    // What the page gave that the baseline, reaching its date, no longer
    // holds left the folder after the page was read.
    for (auto t = told.cbegin(); t != told.cend(); ++t)
        if (!reach || t.value() >= *reach) {
            GraphMessage gone;
            gone.id = t.key();
            // Builds the same kind of entry the server sends for a removed message. changes()
            // looks only at whether the mark is there, and reports the message as vanished if its
            // row is known.
            gone.removed = GraphMessage::Removed{QStringLiteral("deleted")};
            retold.append(std::move(gone));
        }
    // The page's messages as the baseline found them, before what the
    // narrower delta told since.
    now->second = Delta{*wider, reach.value_or(Date::distantPast()), before.backlog + retold + drained,
                        reach ? target : wholeFolder};
    co_return true;
}

// Notes that an older page was read and sees to it that one background walk per folder widens the
// delta. Pages read during a walk are merged into the next round, so a quick scroll does not start
// a walk for each page.
void GraphSession::widenAfter(const QString &path, const QString &folderID, const OlderPages &older,
                              QHash<QString, Date> told)
{
    Widening &w = m_widenings[path];
    // Only the deepest page needs a walk, as a delta reaching that far covers the ones above it.
    // The told messages are gathered from all of them.
    if (!w.deepest || older.depth + older.size > w.deepest->depth + w.deepest->size)
        w.deepest = older;
    w.told.insert(told);
    // The running walk looks for a new deepest page after each round and will take this one up
    // itself.
    if (!w.walk.isFinished())
        return;
    // The task holds the session weakly and locks it anew for each round, so a waiting task does
    // not by itself keep a closed session alive.
    const std::weak_ptr<GraphSession> weak = weak_from_this();
    w.walk = TaskHandle::spawn([weak, path, folderID](CancellationToken) -> QCoro::Task<void> {
        for (;;) {
            const auto self = weak.lock();
            if (!self)
                co_return;
            const auto it = self->m_widenings.find(path);
            if (it == self->m_widenings.end() || !it->second.deepest)
                co_return;
            // Both values are taken out before the walk, so whatever widenAfter() adds during it
            // stands apart and brings another round.
            const OlderPages deepest = *std::exchange(it->second.deepest, std::nullopt);
            QHash<QString, Date> told = std::exchange(it->second.told, {});
            bool widened = false;
            try {
                // The told messages are passed as a copy, because widenDelta() uses up its own and
                // a failed round needs them again.
                widened = co_await self->widenDelta(path, folderID, deepest, told);
            } catch (const std::exception &) {
            }
            // Not widened: the next page tries again for these too.
            if (!widened)
                if (const auto again = self->m_widenings.find(path); again != self->m_widenings.end()) {
                    // Merged so that the entries of newer pages win over those of the failed
                    // round. Without a new page the task ends here, and the messages wait for the
                    // next widenAfter().
                    told.insert(again->second.told);
                    again->second.told = std::move(told);
                    if (!again->second.deepest)
                        co_return;
                }
        }
    });
}

// Returns once no folder has a walk running. The search starts over after each wait, because the
// map may have changed meanwhile and its iterators can't be used any further; the handle is copied
// for the same reason.
QCoro::Task<void> GraphSession::widened()
{
    auto self = shared_from_this();
    for (bool walking = true; walking;) {
        walking = false;
        for (const auto &[path, widening] : m_widenings)
            if (!widening.walk.isFinished()) {
                const TaskHandle walk = widening.walk;
                co_await walk.join();
                walking = true;
                break;
            }
    }
}

// Lists the newest page and starts the folder's delta and its older pages anew. The limit is held
// between 1 and 500.
QCoro::Task<FolderPage> GraphSession::recentMessages(QString folder, int limit)
{
    auto self = shared_from_this();
    const QString id = requireFolder(folder);
    const int n = std::clamp(limit, 1, 500);
    // The delta's baseline comes before the page, reaching back as far as
    // the page will, or as the rows the store holds of the folder: mail
    // that arrives in between is in the page or in the next changes, never
    // only in the baseline, and older rows hear of their changes from the start.
    qsizetype wanted = n;
    if (const auto held = m_heldRows.find(folder); held != m_heldRows.end())
        wanted = std::max(wanted, held->second);
    // A new listing must not narrow what is already watched. With a limit of 50, 300 rows held and
    // a former reach of 400, the new baseline reaches back 400 messages. The wholeFolder mark is
    // left out, as it is no count.
    if (const auto delta = m_deltas.find(folder); delta != m_deltas.end() && delta->second.reach != wholeFolder)
        wanted = std::max(wanted, delta->second.reach);
    if (wanted > deltaReachable) {
        qCInfo(lcMail).noquote() << QStringLiteral("graph: older mail of a folder beyond its newest %1 messages is not "
                                                   "watched for changes")
                                        .arg(deltaReachable);
        wanted = deltaReachable;
    }
    const std::optional<Date> start = co_await dateOfNewest(id, int(wanted));
    co_await startDelta(folder, id, start, wanted);
    const GraphList<GraphMessage> page = co_await listPage(QStringLiteral("me/mailFolders/") + id
                                                           + QStringLiteral("/messages?$top=%1&$orderby=receivedDateTime desc").arg(n));
    // Remembers where olderMessages() goes on. If the page was the last one the entry is erased,
    // so that a place from an earlier listing isn't used.
    if (auto older = olderPagesAfter(page, n, std::nullopt))
        m_nextLinks[folder] = std::move(*older);
    else
        m_nextLinks.erase(folder);
    const qint64 total = co_await totalCount(id);
    FolderPage result;
    result.messages = remoteMessages(page.value, id, std::nullopt);
    result.total = total;
    // changes() accepts only this value and answers any other with a request to list afresh.
    result.uidValidity = graphUIDValidity;
    result.takesKeywords = true;
    co_return result;
}

QCoro::Task<QList<RemoteMessage>> GraphSession::plainSearch(QString query, QString folder, int limit)
{
    auto self = shared_from_this();
    const QString id = requireFolder(folder);
    // The text stands between double quotes in the query, so quotes of its own are taken out; they
    // would end the phrase early.
    const QString text = encodeQueryText(QString(query).remove(QLatin1Char('"')), false);
    const int n = std::clamp(limit, 1, 250);
    const auto page = co_await listPage(QStringLiteral("me/mailFolders/") + id + QStringLiteral("/messages?$search=\"")
                                        + text + QStringLiteral("\"&$top=%1").arg(n));
    co_return remoteMessages(page.value, id, std::nullopt);
}

QCoro::Task<QList<RemoteMessage>> GraphSession::foundByKeyword(QString keyword, QString folder, int limit)
{
    auto self = shared_from_this();
    // A keyword that stands for no label can't match a category, so it gives an empty result
    // without a request.
    const auto name = labelNameFromKeyword(keyword);
    if (!name)
        co_return QList<RemoteMessage>{};
    const QString id = requireFolder(folder);
    const int n = std::clamp(limit, 1, 250);
    // The page size is filled into the last piece alone. Applied to the whole string, the place
    // markers would be mixed up with percent escapes such as %20.
    const auto page = co_await listPage(QStringLiteral("me/mailFolders/") + id
                                        + QStringLiteral("/messages?$filter=categories/any(c:c%20eq%20'")
                                        + encodeQueryText(doubledApostrophes(*name), true)
                                        + QStringLiteral("')&$top=%1").arg(n));
    co_return remoteMessages(page.value, id, std::nullopt);
}

QCoro::Task<QList<RemoteMessage>> GraphSession::foundByMessageID(QString messageID, QString folder)
{
    auto self = shared_from_this();
    const QString trimmed = trimmedMessageID(messageID);
    if (trimmed.isEmpty())
        co_return QList<RemoteMessage>{};
    const QString id = requireFolder(folder);
    // The id is compared with its angle brackets, a@b as <a@b>. They are added before the
    // encoding, so they are escaped along with the rest.
    const QString value = encodeQueryText(doubledApostrophes(QLatin1Char('<') + trimmed + QLatin1Char('>')), true);
    const auto page = co_await listPage(QStringLiteral("me/mailFolders/") + id
                                        + QStringLiteral("/messages?$filter=internetMessageId%20eq%20'") + value
                                        + QStringLiteral("'&$top=5"));
    co_return remoteMessages(page.value, id, std::nullopt);
}

// Tries the filter with an order first, and the second filter without one if the server answers
// 400. The result is sorted either way, but without the order the server chooses which messages
// fill the page. Other errors are passed on.
QCoro::Task<QList<RemoteMessage>> GraphSession::filteredListing(QString path, QString folderID, QString first,
                                                                QString second, int limit)
{
    const QString n = QString::number(std::clamp(limit, 1, 500));
    const QString base = QStringLiteral("me/mailFolders/") + folderID;
    bool plain = false;
    GraphList<GraphMessage> page;
    try {
        page = co_await listPage(base + first + n + QStringLiteral("&$orderby=receivedDateTime desc"));
    } catch (const GraphError &e) {
        if (!isStatus(e, 400))
            throw;
        plain = true;
    }
    if (plain)
        page = co_await listPage(base + second + n);
    Q_UNUSED(path);
    co_return remoteMessages(page.value, folderID, std::nullopt);
}

QCoro::Task<QList<RemoteMessage>> GraphSession::flaggedMessages(QString folder, int limit)
{
    auto self = shared_from_this();
    const QString id = requireFolder(folder);
    // The 1900 clause shuts out no real mail. It is there because Graph wants the property it
    // sorts by to appear in the filter as well, ahead of the others.
    co_return co_await filteredListing(
        folder, id,
        QStringLiteral("/messages?$filter=receivedDateTime ge 1900-01-01T00:00:00Z and flag/flagStatus eq 'flagged'&$top="),
        QStringLiteral("/messages?$filter=flag/flagStatus eq 'flagged'&$top="), limit);
}

QCoro::Task<std::optional<QList<RemoteMessage>>> GraphSession::unreadMessages(QString folder, UIDs notIn, int limit)
{
    auto self = shared_from_this();
    const QString id = requireFolder(folder);
    const QList<RemoteMessage> listed = co_await filteredListing(
        folder, id, QStringLiteral("/messages?$filter=receivedDateTime ge 1900-01-01T00:00:00Z and isRead eq false&$top="),
        QStringLiteral("/messages?$filter=isRead eq false&$top="), limit);
    // The known messages are taken out after the limit was applied. With a limit of 50 and ten of
    // the listed ones known, 40 come back.
    const QSet<quint32> skip(notIn.begin(), notIn.end());
    QList<RemoteMessage> out;
    for (const auto &m : listed)
        if (!skip.contains(m.uid))
            out.append(m);
    co_return out;
}

// ---------------------------------------------------------------- previews and headers

QCoro::Task<std::map<MailSession::UID, RemotePreview>> GraphSession::previews(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    const auto known = remoteIDsOf(folderID, uids);
    std::map<UID, RemotePreview> result;
    QList<std::pair<UID, QString>> missing;
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (const auto learned = m_learned.find(it.value()); learned != m_learned.end())
            result[it.key()] = *learned;
        else
            missing.append({it.key(), it.value()});
    }
    if (missing.isEmpty())
        co_return result;
    QStringList urls;
    for (const auto &pair : missing)
        urls.append(QStringLiteral("/me/messages/") + pair.second + QStringLiteral("?$select=id,bodyPreview,hasAttachments"));
    const auto answers = co_await batch<GraphMessage>(numberedGets(urls));
    for (const auto &a : answers) {
        // An answer is matched to its message by position, so the URLs must stay in the order of
        // the missing list. A failed request has no body and is passed over; a later call asks for
        // it again.
        if (!a.body || a.position < 0 || a.position >= missing.size())
            continue;
        const RemotePreview preview = previewOf(*a.body);
        m_learned.insert(a.body->id, preview);
        result[missing.at(a.position).first] = preview;
    }
    co_return result;
}

QCoro::Task<std::map<MailSession::UID, ListHeaders>> GraphSession::listHeaders(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    std::map<UID, ListHeaders> result;
    if (uids.isEmpty())
        co_return result;
    // An empty result would look like messages without list headers, so a server that refuses
    // headers is reported as an error. An empty request was answered before this and does not
    // throw.
    if (!m_selectsHeaders)
        throw GraphError::badAnswer();
    const QString folderID = requireFolder(folder);
    const auto known = remoteIDsOf(folderID, uids);
    QList<std::pair<UID, QString>> pairs;
    for (auto it = known.begin(); it != known.end(); ++it)
        pairs.append({it.key(), it.value()});
    QStringList urls;
    for (const auto &pair : pairs)
        urls.append(QStringLiteral("/me/messages/") + pair.second + QStringLiteral("?$select=id,internetMessageHeaders"));
    const auto answers = co_await batch<GraphMessage>(numberedGets(urls));
    for (const auto &a : answers) {
        if (!a.body || a.position < 0 || a.position >= pairs.size())
            continue;
        result[pairs.at(a.position).first] = ListHeaders{unsubscribeOf(*a.body), traitsOf(*a.body)};
    }
    co_return result;
}

// Reads messages from the delta again with their headers. The list keeps its length and order: an
// answer replaces the message at its position, and one that failed leaves the delta's version,
// which just lacks the headers.
QCoro::Task<QList<GraphMessage>> GraphSession::fillHeaders(QList<GraphMessage> messages)
{
    if (!m_selectsHeaders || messages.isEmpty())
        co_return messages;
    QStringList urls;
    for (const GraphMessage &m : messages)
        urls.append(QStringLiteral("/me/messages/") + m.id + QStringLiteral("?$select=") + listingFieldsWithHeaders);
    const auto answers = co_await batch<GraphMessage>(numberedGets(urls));
    for (const auto &a : answers)
        if (a.body && a.position >= 0 && a.position < messages.size())
            messages[a.position] = *a.body;
    co_return messages;
}

// ---------------------------------------------------------------- changes and older pages

QCoro::Task<std::optional<FolderChanges>> GraphSession::changes(QString folder, UID, UIDs known, quint32 uidValidity,
                                                                std::optional<quint64>, int limit)
{
    auto self = shared_from_this();
    if (uidValidity != graphUIDValidity)
        co_return std::nullopt;
    // Recorded before any early return, so that a fresh listing after one knows how many rows the
    // store holds and starts its delta that far back.
    m_heldRows[folder] = known.size();
    const auto idIt = m_folderIDs.find(folder);
    const auto deltaIt = m_deltas.find(folder);
    if (idIt == m_folderIDs.end() || deltaIt == m_deltas.end())
        co_return std::nullopt;
    const QString folderID = idIt->second;
    const Delta start = deltaIt->second;

    // Entries in the order told, the backlog of a narrower delta first; a
    // message's last entry says what became of it.
    QList<GraphMessage> entries = start.backlog;
    QString link = start.link;
    std::optional<QString> newLink;
    bool expired = false;
    try {
        for (int pages = 0;; ++pages) {
            if (!followable(link)) {
                qCWarning(lcMail).noquote() << "graph: a delta link leads away from Graph; the folder is listed afresh";
                expired = true;
                break;
            }
            // Pages of 100, as at the start: the service's own ten would
            // make twenty pages too few for a busy folder.
            HTTPRequest request = co_await makeRequest("GET", link, std::nullopt, 100);
            const QByteArray answer = co_await perform(std::move(request));
            auto page = decodeAnswer<GraphList<GraphMessage>>(answer);
            entries.append(std::move(page.value));
            if (page.deltaLink) {
                newLink = page.deltaLink;
                break;
            }
            // After twenty pages without a delta link the walk ends with no new link, and is then
            // treated like an expired delta.
            if (!page.nextLink || pages == 19)
                break;
            link = *page.nextLink;
        }
    } catch (const GraphError &e) {
        // Status 410 says that the delta is gone. Any other error is passed on with the stored
        // delta unchanged, so the next call starts from the same link.
        if (!isStatus(e, 410))
            throw;
        expired = true;
    }
    if (expired || !newLink) {
        // The delta is gone or never ended: the folder is listed afresh.
        m_deltas.erase(folder);
        co_return std::nullopt;
    }

    // Maps each message to its last entry. For A, B and then A removed it holds A at 2 and B at 1,
    // so the first A is passed over, B is live and A is removed.
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < entries.size(); ++i)
        last.insert(entries.at(i).id, i);
    QSet<QString> removed;
    QList<GraphMessage> live;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (last.value(entries.at(i).id) != i)
            continue;
        if (entries.at(i).removed)
            removed.insert(entries.at(i).id);
        else
            live.append(std::move(entries[i]));
    }

    const QHash<quint32, QString> knownIDs = remoteIDsOf(folderID, known);
    QHash<QString, quint32> byServerID;
    for (auto it = knownIDs.begin(); it != knownIDs.end(); ++it)
        byServerID.insert(it.value(), it.key());
    FolderChanges result;
    for (const quint32 uid : known)
        if (const auto it = knownIDs.find(uid); it != knownIDs.end() && removed.contains(*it))
            result.vanished.append(uid);
    QList<GraphMessage> fresh;
    for (const GraphMessage &m : live) {
        if (removed.contains(m.id))
            continue;
        // For a message with a row only the flags are reported; its other fields are not sent
        // again.
        if (const auto it = byServerID.find(m.id); it != byServerID.end()) {
            result.flags[*it] = messageFlags(m);
            continue;
        }
        // An entry without a row may be old mail beyond the baseline that was merely changed, and
        // that is not new. With a delta of the whole folder the start date is the distant past, so
        // the date shuts out nothing.
        if (receiptDate(m.receivedDateTime) >= start.since)
            fresh.append(m);
    }
    const QList<GraphMessage> filled = co_await fillHeaders(fresh);
    result.newMessages = remoteMessages(filled, folderID, limit);
    result.total = co_await totalCount(folderID);
    result.takesKeywords = true;
    // Kept only now that the changes are whole, and only when no other
    // listing started the folder's delta afresh meanwhile.
    if (const auto it = m_deltas.find(folder); it != m_deltas.end() && it->second.link == start.link) {
        it->second.link = *newLink;
        // These entries are in the result now. If widenDelta() put a wider delta in place
        // meanwhile, the link differs and its backlog stays for the next call.
        it->second.backlog.clear();
    }
    co_return result;
}

// Looks for changes without taking them: m_deltas is only read, so changes() still finds
// everything. The answer says whether there was something and from which link to look next.
QCoro::Task<GraphSession::DeltaLook> GraphSession::lookAlongDelta(QString path, std::optional<QString> link)
{
    auto self = shared_from_this();
    if (!link) {
        // The watch starts where the folder's changes stand.
        const auto it = m_deltas.find(path);
        if (it == m_deltas.end())
            co_return DeltaLook{};
        link = it->second.link;
    }
    // Kept so that a failed look returns the link it began with, and the next one covers the same
    // stretch again.
    const std::optional<QString> start = link;
    bool changed = false;
    try {
        for (int pages = 0; pages < 20; ++pages) {
            if (!followable(*link))
                co_return DeltaLook{};
            HTTPRequest request = co_await makeRequest("GET", *link, std::nullopt, 100);
            const QByteArray answer = co_await perform(std::move(request));
            const auto page = decodeAnswer<GraphList<GraphMessage>>(answer);
            // Any entry counts, whatever it says; changes() works out what it means.
            changed = changed || !page.value.isEmpty();
            if (page.deltaLink)
                co_return DeltaLook{changed, page.deltaLink};
            if (!page.nextLink)
                break;
            link = page.nextLink;
        }
    } catch (const GraphError &e) {
        // An expired delta: the changes will find out and list afresh.
        if (isStatus(e, 410))
            co_return DeltaLook{true, std::nullopt};
        co_return DeltaLook{false, start};
    } catch (const std::exception &) {
        co_return DeltaLook{false, start};
    }
    // A delta that never ends is the changes' to sort out.
    co_return DeltaLook{true, std::nullopt};
}

// Reads the page below the last one delivered. The position comes from m_nextLinks and the size
// from the first listing, so the number and limit passed in are not used.
QCoro::Task<QList<RemoteMessage>> GraphSession::olderMessages(QString folder, UID, int)
{
    auto self = shared_from_this();
    const auto olderIt = m_nextLinks.find(folder);
    if (olderIt == m_nextLinks.end())
        co_return QList<RemoteMessage>{};
    // A copy, as the entry in m_nextLinks is replaced or erased below while the old position is
    // still needed.
    const OlderPages older = olderIt->second;
    const QString id = requireFolder(folder);
    if (older.link && !followable(*older.link)) {
        qCWarning(lcMail).noquote() << "graph: a next link leads away from Graph; no older messages are read";
        m_nextLinks.erase(folder);
        co_return QList<RemoteMessage>{};
    }
    // The page first: the delta's widening walks up to fifty pages, and
    // what changes meanwhile on the page comes with the wider delta.
    const GraphList<GraphMessage> page = co_await listPage(olderPagePath(id, older));
    if (auto next = olderPagesAfter(page, older.size, older))
        m_nextLinks[folder] = std::move(*next);
    else
        m_nextLinks.erase(folder);
    // Leaves out the messages of the boundary second that an earlier page delivered. The dates
    // kept with the others let widenDelta() tell which of them its baseline should have met.
    QList<GraphMessage> fresh;
    QHash<QString, Date> told;
    for (const GraphMessage &m : page.value)
        if (!older.delivered.contains(m.id)) {
            fresh.append(m);
            told.insert(m.id, receiptDate(m.receivedDateTime));
        }
    qsizetype &held = m_heldRows[folder];
    // The store will hold the rows above the page and the new ones: a depth of 50 and 50 fresh
    // messages make 100. The maximum keeps a larger count that changes() has noted.
    held = std::max(held, older.depth + fresh.size());
    // Only starts the background work and does not wait for it, so the page is returned without
    // the delay of a delta walk.
    widenAfter(folder, id, older, std::move(told));
    co_return remoteMessages(fresh, id, std::nullopt);
}

} // namespace qb
