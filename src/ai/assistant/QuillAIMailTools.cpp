// The tools that look at mail without changing it: search_mail, list_mail,
// read_message, read_thread and list_folders.

#include "ai/assistant/QuillAIToolbox.h"

#include "mail/database/MailCache.h"
#include "mail/model/Localized.h"
#include "mail/model/MailSearchQuery.h"
#include "mail/model/SearchText.h"
#include "mail/store/ListShown.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/model/MailLabels.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/Searches.h"
#include "mail/store/SortKeys.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

// The search-text test of the message list, as a pure function for workers.
bool matchesText(const MailMessage &m, const SearchTextParts &parts)
{
    // A query that parsed to nothing matches no message. A caller that wants "no words" to mean
    // "everything", as searchMail does for a bare label, must test for that before calling.
    if (parts.words.isEmpty() && !parts.sender)
        return false;
    QStringList texts{m->subject, m->from->name, m->from->email, m->displaySnippet(), m->body};
    for (const MailAddress &a : m->to)
        texts.append(headerAddress(a));
    for (const MailAddress &a : m->cc)
        texts.append(headerAddress(a));
    return matchesSearchParts(texts, {m->from->name, m->from->email}, parts.words, parts.sender);
}

QThreadPool &searchPool()
{
    // One thread, so scans of the mail run one after another and do not compete. The pool is never
    // deleted, so no static destructor waits for a running scan when the program ends.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

QString foundNote(qsizetype count)
{
    return localized("%@ found", "%@ found", "QuillAI searched the mail; the placeholder is how many messages.",
                     {QString::number(count)});
}

} // namespace

// Answers from the full-text index when it is ready and the query can be put to it, and otherwise
// from a scan of the stored messages. `enough` only decides when the index route stops asking for
// more; neither route cuts its list to that number, so searchMail still has to choose.
QCoro::Task<QStringList> QuillAIToolbox::localMatches(QString query, int enough)
{
    // The copy is held across the waits and tested again after an index query, since the mail may
    // be gone by the time the coroutine resumes.
    const AssistantMail s = mail;
    if (!s)
        co_return {};
    const SearchTextParts parts = parseSearchText(query);
    MailCache *cache = s.cache;
    const std::optional<QString> match = MailSearchQuery::parse(query).ftsText(false);
    // While the index is still being built it would miss what it has not reached yet.
    if (cache && cache->indexesForSearch() && cache->hasSearchReader() && cache->searchIndexReady() && match) {
        // The full-text index names the candidates newest first (its row ids
        // follow the date), a page at a time: only the newest `enough`
        // distinct matches can be chosen, so older candidates are never read.
        QStringList out;
        QSet<QString> keys;
        // Twenty hits are allowed for each wanted match, but never fewer than 400 in all: 15
        // wanted gives 400, 40 wanted gives 800.
        int page = std::max(400, enough * 20);
        for (;;) {
            QFuture<std::optional<std::vector<MailCache::SearchHit>>> future =
                QtConcurrent::run(cache->searchWork(), [cache, text = *match, page] {
                    // The exception is turned into an empty result inside the job, so it does not
                    // come out of the co_await; the empty result leads to the scan below.
                    try {
                        return std::optional(cache->newestHits(text, page));
                    } catch (const std::exception &) {
                        return std::optional<std::vector<MailCache::SearchHit>>();
                    }
                });
            const std::optional<std::vector<MailCache::SearchHit>> found = co_await future;
            if (!s)
                co_return {};
            // An index that cannot answer (a damaged file) leaves the search to the stored messages.
            if (!found)
                break;
            const std::vector<MailCache::SearchHit> &hits = *found;
            // Each round asks for the newest `page` hits from the start again, not for the next
            // slice. Without clearing, the ids of the earlier round would be listed twice.
            out.clear();
            keys.clear();
            for (const auto &hit : hits) {
                const MailMessage *m = s.stored->find(hit.id);
                // A hit is only a candidate: it may no longer be stored, may be hidden from the
                // assistant, or may fail the message list's own text test, which has the last
                // word.
                if (!m || !canSee(*m) || !matchesText(*m, parts))
                    continue;
                out.append(hit.id);
                // Copies of one message in several folders of an account share a key, so they
                // count once toward `enough`, though each copy's id stays in `out`. A message
                // without a Message-ID counts under its own id.
                keys.insert((*m)->messageID ? m->accountID() + QLatin1Char(' ') + *(*m)->messageID : m->id());
            }
            // Fewer hits than asked for means the index has no more: 120 hits for a page of 400
            // ends the search even if only three matched. The last test bounds the growth: 400
            // goes to 3200, 25600 and on, and since the page is below 2^24 whenever it is
            // multiplied by 8, it cannot overflow an int.
            if (keys.size() >= enough || qsizetype(hits.size()) < page || page >= (1 << 24))
                co_return out;
            page *= 8;
        }
    }
    // Without the index: the messages of visible folders, matched on a worker.
    QSet<QString> folders;
    // Spam and trash are left out here, and with a scope set, so are the folders of other
    // accounts.
    for (const MailFolder &f : s.directory->folders())
        if (f.role != MailFolder::Role::spam && f.role != MailFolder::Role::trash && (!scope || f.accountID() == *scope))
            folders.insert(f.id());
    // The messages are gathered before the job starts, so the worker reads only its own list and
    // never the store, which may change meanwhile.
    std::vector<MailMessage> snapshot;
    snapshot.reserve(std::size_t(s.stored->size()));
    for (const QString &folderID : std::as_const(folders))
        for (const auto slot : s.stored->inFolder(folderID))
            snapshot.push_back(s.stored->at(slot));
    QFuture<QStringList> future = QtConcurrent::run(&searchPool(), [snapshot = std::move(snapshot), parts] {
        QStringList ids;
        for (const MailMessage &m : snapshot)
            if (matchesText(m, parts))
                ids.append(m.id());
        return ids;
    });
    QStringList result = co_await future;
    co_return result;
}

QCoro::Task<QuillAIOutcome> QuillAIToolbox::searchMail(QJsonObject a)
{
    const QString query = a.value(QLatin1String("query")).toString().trimmed();
    if (query.isEmpty())
        co_return QuillAIOutcome::error(QStringLiteral("Say what to search for."));
    const int limit = intArgument(a.value(QLatin1String("limit")), 15, 1, 40);
    const AssistantMail s = mail;
    if (!s)
        co_return QuillAIOutcome::text(QStringLiteral("No messages match \u201c") + query + QStringLiteral("\u201d."), foundNote(0));
    // A query that names a label or a folder is answered from the local list of that mailbox
    // alone. This branch returns before localMatches and the server search are reached.
    const LabelMatch label = resolveLabel(query);
    if (label.id) {
        const Mailbox box = label.isFolder ? Mailbox::folder(*label.id) : Mailbox::label(*label.id);
        const QString rest = label.rest.value_or(QString());
        const SearchTextParts parts = parseSearchText(rest);
        QList<MailMessage> kept;
        const QList<MailMessage> listed = s.lists->orderedMessages(box);
        // The empty rest is tested first because matchesText says no to a query without words;
        // "label:Work" alone would otherwise find nothing.
        for (const MailMessage &m : listed)
            if (canSee(m) && (rest.isEmpty() || matchesText(m, parts)))
                kept.append(m);
        const QList<MailMessage> chosen = newestDistinct(kept, limit);
        if (chosen.isEmpty())
            co_return QuillAIOutcome::text(QStringLiteral("No messages there match."), foundNote(0));
        QStringList ids;
        for (const MailMessage &m : chosen)
            ids.append(m.id());
        co_return QuillAIOutcome{summaryList(chosen), false, QuillAIEffect::foundIDs(ids), foundNote(chosen.size())};
    }
    // Local and server results meet in one set, so an id found both ways counts once. It is shared
    // because the callback given to the search holds it too and must not depend on this
    // coroutine's frame.
    auto collected = std::make_shared<QSet<QString>>();
    const QStringList local = co_await localMatches(query, limit);
    for (const QString &id : local)
        collected->insert(id);
    if (!s)
        co_return QuillAIOutcome::text(QStringLiteral("No messages match \u201c") + query + QStringLiteral("\u201d."), foundNote(0));
    std::function<void(const QStringList &)> part = [collected](const QStringList &ids) {
        for (const QString &id : ids)
            collected->insert(id);
    };
    auto searching = s.search->searchEverywhere(query, std::nullopt, std::nullopt, part);
    const int failed = co_await searching;
    if (!s)
        co_return QuillAIOutcome::text(QStringLiteral("No messages match \u201c") + query + QStringLiteral("\u201d."), foundNote(0));
    QList<MailMessage> kept;
    // The ids are looked up only now, after the waiting: messages removed meanwhile drop out, and
    // the ids the servers reported pass through canSee for the first time.
    for (const QString &id : std::as_const(*collected))
        if (const MailMessage *m = s.stored->find(id); m && canSee(*m))
            kept.append(*m);
    // The set's order is arbitrary: ids break ties between equal dates.
    std::sort(kept.begin(), kept.end(), [](const MailMessage &x, const MailMessage &y) { return x.id() < y.id(); });
    const QList<MailMessage> chosen = newestDistinct(kept, limit);
    QString text = chosen.isEmpty() ? QStringLiteral("No messages match \u201c") + query + QStringLiteral("\u201d.")
                                    : summaryList(chosen);
    // Folders that failed do not make the search an error; what was found stands, and the model is
    // told that the answer may be incomplete.
    if (failed > 0)
        text += QStringLiteral("\n(") + QString::number(failed) + QStringLiteral(" folders could not be searched on their servers.)");
    std::optional<QuillAIEffect> effect;
    if (!chosen.isEmpty()) {
        QStringList ids;
        for (const MailMessage &m : chosen)
            ids.append(m.id());
        effect = QuillAIEffect::foundIDs(ids);
    }
    co_return QuillAIOutcome{text, false, effect, foundNote(chosen.size())};
}

QuillAIOutcome QuillAIToolbox::listMail(const QJsonObject &a)
{
    const QJsonValue boxValue = a.value(QLatin1String("mailbox"));
    const QString name = boxValue.isString() ? boxValue.toString() : QStringLiteral("inbox");
    if (!mail)
        return QuillAIOutcome::text(QStringLiteral("Nothing there."));
    // "inbox" and any name not known below keep this value; "unread" keeps it too and only adds
    // the filter.
    Mailbox box = Mailbox::allInboxes();
    bool unreadOnly = false;
    if (name == QLatin1String("unread"))
        unreadOnly = true;
    else if (name == QLatin1String("starred"))
        box = Mailbox::starred();
    else if (name == QLatin1String("sent"))
        box = Mailbox::all(MailFolder::Role::sent);
    else if (name == QLatin1String("drafts"))
        box = Mailbox::all(MailFolder::Role::drafts);
    else if (name == QLatin1String("archive"))
        box = Mailbox::all(MailFolder::Role::archive);
    else if (name == QLatin1String("snoozed"))
        box = Mailbox::snoozed();
    else if (name == QLatin1String("label")) {
        const QString label = a.value(QLatin1String("label")).toString().trimmed();
        // The name is wrapped as a query, Work becoming label:"Work", so that the resolver
        // searchMail uses decides here as well. The quotes hold a name with blanks together. What
        // it finds may be a folder, hence the choice below.
        const LabelMatch match = resolveLabel(QStringLiteral("label:\"") + label + QLatin1Char('"'));
        if (!match.id)
            return QuillAIOutcome::error(QStringLiteral("No label \u201c") + label + QStringLiteral("\u201d: list_folders names them."));
        box = match.isFolder ? Mailbox::folder(*match.id) : Mailbox::label(*match.id);
    } else if (name == QLatin1String("folder")) {
        const QJsonValue id = a.value(QLatin1String("folder_id"));
        const auto folder = id.isString() ? mail.directory->folder(id.toString()) : std::nullopt;
        // Spam and trash get the same answer as an id that does not exist.
        if (!folder || folder->role == MailFolder::Role::spam || folder->role == MailFolder::Role::trash)
            return QuillAIOutcome::error(QStringLiteral("No folder with that folder_id: use list_folders."));
        box = Mailbox::folder(folder->id());
    }
    const int limit = intArgument(a.value(QLatin1String("limit")), 25, 1, 60);
    const QJsonValue since = a.value(QLatin1String("since_hours"));
    std::optional<Date> after;
    // Fractions count: 0.5 hours reaches back 1800 seconds. Zero, a negative number or anything
    // but a number sets no time limit.
    if (since.isDouble() && since.toDouble() > 0)
        after = Date::now().addingSeconds(-since.toDouble() * 3600);
    QList<MailMessage> kept;
    for (const auto list = mail.lists->orderedMessages(box); const MailMessage &m : list) {
        if (!canSee(m) || (unreadOnly && !m->isUnread) || (after && m->date < *after))
            continue;
        kept.append(m);
    }
    const QList<MailMessage> chosen = newestDistinct(kept, limit);
    const QString note = localized("%@ messages", "%@ messages", "QuillAI looked at a mailbox; the placeholder is how many it read.",
                                   {QString::number(chosen.size())});
    if (chosen.isEmpty())
        return QuillAIOutcome::text(QStringLiteral("Nothing there."), note);
    QString text = summaryList(chosen);
    if (chosen.size() < kept.size())
        text += QStringLiteral("\n(") + QString::number(kept.size() - chosen.size()) + QStringLiteral(" more not listed.)");
    return QuillAIOutcome::text(text, note);
}

QCoro::Task<QuillAIOutcome> QuillAIToolbox::readMessage(QJsonObject a)
{
    const auto message = co_await messageWithBody(a.value(QLatin1String("id")));
    if (!message)
        co_return noSuchMessage();
    // A single message may take 12000 characters; readThread allows 4000 for each message, as it
    // may join up to twelve of them.
    co_return QuillAIOutcome::text(fenced(messageText(*message, 12000)));
}

QList<MailMessage> QuillAIToolbox::conversationOf(const MailMessage &message) const
{
    const StoredMessages &table = *mail.stored;
    const auto start = table.slotOf(message.id());
    // A message that has left the store has no links to follow, so it is its own conversation.
    if (!start)
        return {message};
    // Walks the reply links both ways and the same-subject group, through
    // the store's indexes; never over every stored message.
    QSet<StoredMessages::Slot> seen{*start};
    QList<StoredMessages::Slot> queue{*start};
    // The cap is tested between slots, not within a visit: with 390 seen, a subject group of 50
    // new messages is still taken whole and the walk then stops at 440.
    constexpr qsizetype cap = 400;
    while (!queue.isEmpty() && seen.size() < cap) {
        const auto slot = queue.takeFirst();
        auto visit = [&](const std::vector<StoredMessages::Slot> &linked) {
            // `seen` is marked when a slot is queued, so reply links that form a circle cannot
            // keep the walk going. Slots no longer live and messages of other accounts are not
            // followed.
            for (const auto other : linked)
                if (!seen.contains(other) && table.isLive(other) && table.at(other).accountID() == message.accountID()) {
                    seen.insert(other);
                    queue.append(other);
                }
        };
        // A negative number means there is nothing to look up. Holders of the same Message-ID are
        // the message's copies in other folders; repliers lead down the thread, and the parent
        // number below leads up.
        if (const int mid = table.messageIDNumberAt(slot); mid >= 0) {
            visit(table.holdersOf(mid));
            visit(table.repliersTo(mid));
        }
        if (const int parent = table.inReplyToNumberAt(slot); parent >= 0)
            visit(table.holdersOf(parent));
        if (const int subject = table.subjectNumberAt(slot); subject >= 0)
            visit(table.subjectGroup(subject));
    }
    QList<MailMessage> out;
    // Visibility is tested only after the walk, so a hidden message still links its visible
    // neighbours: a reply stays tied to the thread though the message between them is in a folder
    // the assistant may not see.
    for (const auto slot : std::as_const(seen))
        if (canSee(table.at(slot)))
            out.append(table.at(slot));
    // A set has no order of its own. Oldest first is what readThread relies on when it cuts from
    // the front, and the ids settle equal dates.
    std::sort(out.begin(), out.end(), [](const MailMessage &x, const MailMessage &y) {
        return x->date != y->date ? x->date < y->date : x.id() < y.id();
    });
    return out;
}

QCoro::Task<QuillAIOutcome> QuillAIToolbox::readThread(QJsonObject a)
{
    const auto message = co_await messageWithBody(a.value(QLatin1String("id")));
    if (!message)
        co_return noSuchMessage();
    const AssistantMail s = mail;
    QList<MailMessage> thread = conversationOf(*message);
    // Keeps the newest twelve: of 20 messages the first 8 are dropped. The cut comes before the
    // bodies are loaded, so none are fetched for messages that would not be shown.
    if (thread.size() > 12)
        thread = thread.mid(thread.size() - 12);
    QStringList missing;
    for (const MailMessage &m : std::as_const(thread))
        if (!m->isBodyLoaded)
            missing.append(m.id());
    if (!missing.isEmpty())
        co_await s.bodies->loadBodies(missing, false);
    if (!s)
        co_return noSuchMessage();
    QStringList parts;
    for (const MailMessage &m : std::as_const(thread))
        if (const MailMessage *again = s.stored->find(m.id()))
            parts.append(messageText(*again, 4000));
    co_return QuillAIOutcome::text(fenced(parts.join(QStringLiteral("\n\n-----\n\n"))));
}

QuillAIOutcome QuillAIToolbox::listFolders() const
{
    QStringList blocks;
    // Without mail the answer is still a text, with no folder blocks and "none yet" for the
    // labels. The scope narrows the accounts; the labels are listed in full.
    if (mail)
        for (const MailAccount &account : mail.directory->accounts())
            if (!scope || account.id == *scope)
                blocks.append(folderBlock(account));
    QStringList labels;
    if (mail)
        for (const MailLabel &label : mail.labels->labels())
            labels.append(label.name);
    return QuillAIOutcome::text(blocks.join(QStringLiteral("\n\n")) + QStringLiteral("\n\nLabels: ")
                                + (labels.isEmpty() ? QStringLiteral("none yet") : labels.join(QStringLiteral(", "))));
}

} // namespace qb
