// The Smart Inbox answers the lists need (categories, needs-reply, row
// marks, counts, follow-ups) and the context smart folders are matched in.
// Every answer is memoised per message under the context's signature, so a
// redraw costs a lookup per row; the correspondence and the smart-folder
// counts follow each change of the stored messages message by message.

#include "mail/store/MailStore.h"

#include "mail/store/SortKeys.h"
#include "mail/text/ReplyRequest.h"

namespace qb {

namespace {

// Signatures only have to be stable within one run; never zero, so that an
// empty memo never passes for a filled one.
qint64 nonZero(size_t h) { return qint64(h | 1); }

size_t hashList(size_t seed, const QStringList &list)
{
    seed = qHashMulti(seed, list.size());
    for (const QString &s : list)
        seed = qHashMulti(seed, s);
    return seed;
}

} // namespace

const MailStore::SmartContext &MailStore::smartContext() const
{
    if (m_smartMemos.context)
        return *m_smartMemos.context;
    SmartContext context;
    context.own = ownAddresses();
    QStringList done, marked;
    if (m_preferences) {
        for (const auto &[sender, raw] : m_preferences->smartSenderRules())
            if (const auto c = MailCategory::fromRawValue(raw))
                context.rules.emplace(sender, *c);
        for (MailCategory c : m_preferences->smartCategories())
            context.shown.insert(c);
        done = m_preferences->needsReplyDone();
        marked = m_preferences->needsReplyMarked();
        context.done = QSet<QString>(done.begin(), done.end());
        context.marked = QSet<QString>(marked.begin(), marked.end());
    } else {
        for (MailCategory c : MailCategory::allCases())
            context.shown.insert(c);
    }
    // Rules are kept sorted; categories and own addresses are summed, so
    // that their order does not matter.
    size_t h = 0;
    for (const auto &[sender, c] : context.rules)
        h = qHashMulti(h, sender, c.rawValue());
    size_t shown = 0;
    for (MailCategory c : context.shown)
        shown += qHash(c.rawValue());
    size_t own = 0;
    for (const QString &a : std::as_const(context.own))
        own += qHash(a);
    // A change of the correspondence, a build's answer too, forgets only the
    // answers it can touch (forgetSmartDecisions).
    h = qHashMulti(h, shown, own);
    h = hashList(hashList(h, done), marked);
    context.signature = nonZero(h);
    m_smartMemos.context = std::move(context);
    return *m_smartMemos.context;
}

const Correspondence &MailStore::correspondence() const { return m_correspondence->correspondence(); }

bool MailStore::isCorrespondenceReady() const { return m_correspondence->isReady() && !m_correspondence->isBuilding(); }

MailCategory MailStore::category(const MailMessage &message) const
{
    const SmartContext &context = smartContext();
    if (m_smartMemos.categorySignature != context.signature) {
        m_smartMemos.category.clear();
        m_smartMemos.categorySignature = context.signature;
    }
    const bool hasTraits = message->traits.has_value();
    if (auto it = m_smartMemos.category.constFind(message.id()); it != m_smartMemos.category.constEnd() && it->hadTraits == hasTraits)
        return it->category;
    const QString sender = message->from.email.toLower();
    MailCategory decided = MailCategory::primary;
    if (!context.own.contains(sender)) {
        std::optional<MailCategory> rule;
        if (auto it = context.rules.find(sender); it != context.rules.end())
            rule = it->second;
        decided = MailCategory::classify(message->traits, sender, rule, correspondence().written.contains(sender));
        if (decided == MailCategory::forums && !context.shown.contains(MailCategory::forums))
            decided = MailCategory::updates;
        if (!context.shown.contains(decided))
            decided = MailCategory::primary;
    }
    m_smartMemos.category.insert(message.id(), CategoryEntry{decided, hasTraits});
    return decided;
}

bool MailStore::needsReplyMarking() const
{
    return m_preferences && m_preferences->smartInbox() && m_preferences->marksNeedsReply();
}

bool MailStore::needsReply(const MailMessage &message) const
{
    if (!needsReplyMarking() || !message->messageID)
        return false;
    const SmartContext &context = smartContext();
    if (m_smartMemos.needsReplySignature != context.signature) {
        m_smartMemos.needsReply.clear();
        m_smartMemos.needsReplySignature = context.signature;
    }
    const qsizetype shown = message->snippet.size() + (message->isBodyLoaded ? message->body.size() : 0);
    if (auto it = m_smartMemos.needsReply.constFind(message.id()); it != m_smartMemos.needsReply.constEnd() && it->shown == shown)
        return it->value;
    const bool value = decideNeedsReply(message, context);
    m_smartMemos.needsReply.insert(message.id(), NeedsReplyEntry{shown, value});
    return value;
}

bool MailStore::decideNeedsReply(const MailMessage &message, const SmartContext &context) const
{
    if (!message->messageID)
        return false;
    const QString &messageID = *message->messageID;
    if (context.done.contains(messageID) || correspondence().wasAnswered(message))
        return false;
    if (context.marked.contains(messageID))
        return true;
    const MailFolder *folder = m_folders.byID(message->folderID);
    if (!folder || folder->role != MailFolder::Role::inbox)
        return false;
    if (category(message) != MailCategory::primary)
        return false;
    return mayNeedReply(message, context.own, Date::now(), [&](const QString &text) { return asks(text, message); });
}

bool MailStore::asks(const QString &text, const MailMessage &message) const
{
    const size_t words = qHash(text);
    if (auto it = m_smartMemos.asks.constFind(message.id()); it != m_smartMemos.asks.constEnd() && it->words == words)
        return it->value;
    const bool value = asksSomething(text);
    if (m_smartMemos.asks.size() > 5000)
        m_smartMemos.asks.clear();
    m_smartMemos.asks.insert(message.id(), AsksEntry{words, value});
    return value;
}

std::optional<SmartChip> MailStore::smartChip(const MailMessage &message) const
{
    const MailFolder *folder = m_folders.byID(message->folderID);
    if (folder && folder->role == MailFolder::Role::drafts)
        return SmartChip::draft();
    if (!m_preferences || !m_preferences->smartInbox())
        return std::nullopt;
    if (message->messageID) {
        for (const FollowUp &f : m_followUps.records())
            if (f.accountID == message.accountID() && f.messageID == *message->messageID)
                return f.isDue ? SmartChip::noReply(f.sentAt) : SmartChip::waiting(f.remindAt);
    }
    if (needsReply(message))
        return SmartChip::needsReply();
    if (message->messageID)
        for (const SnoozeReturn &r : m_snoozing.returns())
            if (r.messageID == *message->messageID)
                return folder && folder->role == MailFolder::Role::inbox ? std::make_optional(SmartChip::backFromSnooze())
                                                                        : std::nullopt;
    return std::nullopt;
}

MailStore::SmartCounts MailStore::smartCounts(const Mailbox &mailbox)
{
    SmartCountsKey key{m_listRevision, m_readRevision, smartContext().signature, scopedAccountIDs(), needsReplyMarking()};
    if (auto memo = m_memos.smartCounts.constFind(mailbox); memo != m_memos.smartCounts.constEnd() && memo->key == key)
        return SmartCounts{memo->unread, memo->needsReply};
    ListMemos::SmartCounts counts;
    counts.key = key;
    counts.carried = carriesSmartCounts(mailbox);
    for (const MailMessage &m : orderedMessages(mailbox)) {
        const ListMemos::SmartCounts::Part part = smartPart(m, key.marks);
        counts.add(part, 1);
        if (counts.carried)
            counts.members.insert(m.id(), part);
    }
    m_memos.smartCounts.insert(mailbox, counts);
    return SmartCounts{counts.unread, counts.needsReply};
}

ListMemos::SmartCounts::Part MailStore::smartPart(const MailMessage &message, bool marks) const
{
    ListMemos::SmartCounts::Part part;
    part.unread = message->isUnread;
    if (part.unread)
        part.category = category(message).value();
    part.needsReply = marks && needsReply(message);
    return part;
}

bool MailStore::carriesSmartCounts(const Mailbox &mailbox) const
{
    // Mailboxes whose members are exactly the messages that isInMailbox
    // takes; the others are counted again after a change.
    if (!searchQuery().isEmpty())
        return false;
    switch (mailbox.kind()) {
    case Mailbox::Kind::allInboxes: return true;
    case Mailbox::Kind::folder: {
        const MailFolder *f = m_folders.byID(mailbox.id());
        return f && !f->isGmailArchive();
    }
    case Mailbox::Kind::all:
        return mailbox.role() != MailFolder::Role::archive
            || std::none_of(m_folders.folders().begin(), m_folders.folders().end(),
                            [](const MailFolder &f) { return f.isGmailArchive(); });
    default: return false;
    }
}

void MailStore::carrySmartCounts(const QSet<QString> &ids)
{
    carryOrders(ids);
    if (ids.isEmpty() || m_memos.smartCounts.isEmpty())
        return;
    const SmartCountsKey now{m_listRevision, m_readRevision, smartContext().signature, scopedAccountIDs(),
                             needsReplyMarking()};
    for (auto it = m_memos.smartCounts.begin(); it != m_memos.smartCounts.end(); ++it) {
        ListMemos::SmartCounts &counts = it.value();
        if (!counts.carried || !(counts.key == now) || !carriesSmartCounts(it.key()))
            continue;
        for (const QString &id : ids) {
            if (const auto old = counts.members.constFind(id); old != counts.members.constEnd()) {
                counts.add(*old, -1);
                counts.members.erase(old);
            }
            const MailMessage *m = m_messages.find(id);
            if (!m || (now.scope && !now.scope->contains(m->accountID())) || !isInMailbox(it.key(), *m))
                continue;
            const ListMemos::SmartCounts::Part part = smartPart(*m, now.marks);
            counts.add(part, 1);
            counts.members.insert(id, part);
        }
        counts.pending = true;
    }
}

void MailStore::rekeySmartCounts()
{
    rekeyOrders();
    for (ListMemos::SmartCounts &counts : m_memos.smartCounts)
        if (std::exchange(counts.pending, false)) {
            counts.key.revision = m_listRevision;
            counts.key.reads = m_readRevision;
        }
}

QSet<QString> MailStore::forgetSmartDecisions(const CorrespondenceIndex::Touched &touched)
{
    QSet<QString> ids;
    const auto forget = [&](const std::vector<Slot> &members) {
        for (const Slot s : members) {
            const QString &id = m_messages.at(s).id();
            m_smartMemos.category.remove(id);
            m_smartMemos.needsReply.remove(id);
            ids.insert(id);
        }
    };
    for (const QString &address : touched.addresses)
        forget(m_messages.fromSender(address));
    for (const QString &messageID : touched.messageIDs)
        forget(m_messages.withMessageID(messageID));
    return ids;
}

QList<MailMessage> MailStore::followUpMessages(const QList<FollowUp> &followUps, const Mailbox &mailbox)
{
    QSet<QString> accounts;
    for (const FollowUp &f : followUps)
        accounts.insert(f.accountID);
    if (const auto scope = scopedAccountIDs())
        accounts.intersect(*scope);
    if (mailbox.kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = m_folders.byID(mailbox.id()))
            accounts.intersect({f->accountID()});
    QList<MailMessage> out;
    QSet<QString> seen;
    for (const FollowUp &f : followUps) {
        if (!accounts.contains(f.accountID) || seen.contains(f.id()))
            continue;
        seen.insert(f.id());
        // The Message-ID index: no walk over every stored message. A later
        // copy wins only when it lies in Sent.
        std::optional<MailMessage> kept;
        for (Slot s : m_messages.withMessageID(f.messageID)) {
            const MailMessage &m = m_messages.at(s);
            if (m.accountID() != f.accountID)
                continue;
            const MailFolder *folder = m_folders.byID(m->folderID);
            if (!kept || (folder && folder->role == MailFolder::Role::sent))
                kept = m;
        }
        if (kept)
            out.append(*kept);
    }
    return out;
}

QList<MailMessage> MailStore::dueFollowUpMessages(const Mailbox &mailbox)
{
    QList<FollowUp> due;
    for (const FollowUp &f : m_followUps.records())
        if (f.isDue)
            due.append(f);
    if (due.isEmpty())
        return {};
    QList<MailMessage> out = followUpMessages(due, mailbox);
    std::stable_sort(out.begin(), out.end(), [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    return out;
}

SmartRule::Context MailStore::smartRuleContext() const
{
    SmartRule::Context context;
    context.now = Date::now();
    QPointer<const MailStore> self(this);
    context.foundByServer = [self](const QString &id) { return self ? self->m_search.smartServerFinds().value(id) : QSet<QString>(); };
    context.labelIDs = [self](const MailMessage &m) {
        QSet<QString> ids;
        if (!self)
            return ids;
        for (const MailLabel &l : self->m_labels->labelsOfMessage(m))
            ids.insert(l.id);
        if (m->gmailLabels)
            for (const QString &g : *m->gmailLabels)
                ids.insert(QStringLiteral("gmail:") + g);
        const auto account = self->account(m.accountID());
        if (account && account->kind == MailAccount::Kind::gmail)
            if (const MailFolder *f = self->m_folders.byID(m->folderID); f && f->role == MailFolder::Role::custom)
                ids.insert(QStringLiteral("gmail:") + f->path);
        return ids;
    };
    return context;
}

std::shared_ptr<const SmartFolderMatcher> MailStore::smartMatcher(const QString &id) const
{
    if (auto it = m_smartMemos.matchers.constFind(id); it != m_smartMemos.matchers.constEnd())
        return *it;
    const auto folder = smartFolder(id);
    auto matcher = folder ? std::make_shared<const SmartFolderMatcher>(*folder) : nullptr;
    m_smartMemos.matchers.insert(id, matcher);
    return matcher;
}

std::optional<SmartFolder> MailStore::smartFolder(const QString &id) const
{
    if (!m_preferences)
        return std::nullopt;
    for (const SmartFolder &f : m_preferences->smartFolders())
        if (f.id == id)
            return f;
    return std::nullopt;
}

} // namespace qb
