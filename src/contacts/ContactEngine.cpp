#include "contacts/ContactEngine.h"

#include "contacts/ContactText.h"
#include "mail/model/MailAddress.h"

namespace qb {

ContactEngine::Result ContactEngine::apply(const Delta &delta)
{
    if (delta.whole || !m_started || delta.ownAddresses != m_own || delta.folderRoles != m_roles) {
        reset(delta);
    } else {
        for (const QString &id : delta.removedIDs)
            remove(id);
        for (qsizetype i = 0; i < delta.messages.size(); ++i)
            upsert(delta.messages[i], delta.orders.value(i));
        setRecent(delta.recentRecipients);
        setImported(delta.imported);
    }
    m_started = true;

    bool changed = false;
    for (const QString &address : std::as_const(m_dirty)) {
        std::optional<Contact> made = make(address);
        const auto it = m_contacts.find(address);
        if (!made) {
            if (it != m_contacts.end()) {
                m_contacts.erase(it);
                changed = true;
            }
        } else if (it == m_contacts.end()) {
            m_contacts.emplace(address, std::move(*made));
            changed = true;
        } else if (!(it->second == *made)) {
            it->second = std::move(*made);
            changed = true;
        }
    }
    m_dirty.clear();

    Result r;
    r.changed = changed;
    r.messageCount = m_messages.size();
    if (changed) {
        r.contacts.reserve(qsizetype(m_contacts.size()));
        for (const auto &[id, contact] : m_contacts)
            r.contacts.append(contact);
    }
    return r;
}

void ContactEngine::reset(const Delta &delta)
{
    for (const auto &[id, contact] : m_contacts)
        m_dirty.insert(id);
    m_roles = delta.folderRoles;
    m_own = delta.ownAddresses;
    m_messages.clear();
    m_groups.clear();
    m_chosen.clear();
    m_involved.clear();
    m_messages.reserve(delta.messages.size());
    m_groups.reserve(delta.messages.size());
    // Every copy first, then one count per group: no copy is counted and
    // taken back again on the way.
    for (qsizetype i = 0; i < delta.messages.size(); ++i) {
        const MailMessage &message = delta.messages[i];
        const MailMessageFields &f = message.fields();
        const auto role = m_roles.constFind(f.folderID);
        Message m{message, delta.orders.value(i, i),
                  ContactIndex::copyRank(role == m_roles.constEnd() ? std::nullopt : std::optional(*role)),
                  f.messageID ? *f.messageID : f.id()};
        addToGroup(m.key, f.id());
        m_messages.insert(f.id(), std::move(m));
    }
    for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it)
        regroup(it.key());
    m_recentTexts = {};
    m_recent.clear();
    m_importedList = {};
    m_imported.clear();
    setRecent(delta.recentRecipients);
    setImported(delta.imported);
}

void ContactEngine::upsert(const MailMessage &message, qint64 order)
{
    const MailMessageFields &f = message.fields();
    remove(f.id());
    const auto role = m_roles.constFind(f.folderID);
    Message m{message, order, ContactIndex::copyRank(role == m_roles.constEnd() ? std::nullopt : std::optional(*role)),
              f.messageID ? *f.messageID : f.id()};
    const QString key = m.key;
    addToGroup(key, f.id());
    m_messages.insert(f.id(), std::move(m));
    regroup(key);
}

void ContactEngine::remove(const QString &id)
{
    const auto it = m_messages.constFind(id);
    if (it == m_messages.constEnd())
        return;
    const QString key = it->key;
    if (m_chosen.value(key) == id) {
        count(*it, false);
        m_chosen.remove(key);
    }
    m_messages.erase(it);
    auto group = m_groups.find(key);
    group->removeAll(id);
    if (group->isEmpty())
        m_groups.erase(group);
    regroup(key);
}

void ContactEngine::addToGroup(const QString &key, const QString &id)
{
    auto &group = m_groups[key];
    if (!group.contains(id))
        group.append(id);
}

// Counts the copy of the group whose folder ranks first (the earliest of
// equals), and takes back the one counted before when it changed.
void ContactEngine::regroup(const QString &key)
{
    const Message *best = nullptr;
    if (const auto group = m_groups.constFind(key); group != m_groups.constEnd())
        for (const QString &id : *group) {
            const Message &m = *m_messages.constFind(id);
            if (!m.rank)
                continue;
            if (!best || *m.rank < *best->rank || (*m.rank == *best->rank && m.order < best->order))
                best = &m;
        }
    const QString was = m_chosen.value(key);
    const QString now = best ? best->message.id() : QString();
    if (was == now)
        return;
    if (!was.isEmpty())
        if (const auto old = m_messages.constFind(was); old != m_messages.constEnd())
            count(*old, false);
    if (best) {
        m_chosen.insert(key, now);
        count(*best, true);
    } else {
        m_chosen.remove(key);
    }
}

void ContactEngine::count(const Message &m, bool adding)
{
    const MailMessageFields &f = m.message.fields();
    auto involve = [&](const QString &address, const MailAddress &as, bool sent) {
        Involvement i{f.date, m.order, f.id(), sent, as.name, as.email, f.accountID(), bool(f.unsubscribe)};
        auto &set = m_involved[address];
        if (adding)
            set.insert(std::move(i));
        else {
            set.erase(i);
            if (set.empty())
                m_involved.remove(address);
        }
        m_dirty.insert(address);
    };
    const QString sender = contacts::addressKey(f.from.email);
    if (!m_own.isEmpty() && m_own.contains(sender)) {
        QSet<QString> seen;
        for (const QList<MailAddress> *list : {&f.to, &f.cc, &f.bcc.list()})
            for (const MailAddress &r : *list) {
                const QString address = contacts::addressKey(r.email);
                if (!contacts::hasInnerAt(address) || m_own.contains(address) || seen.contains(address))
                    continue;
                seen.insert(address);
                involve(address, r, true);
            }
    } else if (contacts::hasInnerAt(sender)) {
        involve(sender, f.from, false);
    }
}

void ContactEngine::setRecent(const QStringList &recent)
{
    if (recent == m_recentTexts && m_started)
        return;
    for (auto it = m_recent.cbegin(); it != m_recent.cend(); ++it)
        m_dirty.insert(it.key());
    m_recent.clear();
    m_recentTexts = recent;
    for (qsizetype i = 0; i < recent.size(); ++i) {
        const auto parsed = MailAddress::parse(recent[i]);
        if (!parsed)
            continue;
        const QString address = contacts::addressKey(parsed->email);
        if (m_own.contains(address))
            continue;
        m_recent[address].append(Recent{int(i), parsed->email, parsed->name});
        m_dirty.insert(address);
    }
}

void ContactEngine::setImported(const QList<ImportedContact> &imported)
{
    if (imported == m_importedList && m_started)
        return;
    for (auto it = m_imported.cbegin(); it != m_imported.cend(); ++it)
        m_dirty.insert(it.key());
    m_imported.clear();
    m_importedList = imported;
    for (const ImportedContact &card : imported) {
        if (m_own.contains(card.id))
            continue;
        m_imported[card.id].append(card);
        m_dirty.insert(card.id);
    }
}

std::optional<Contact> ContactEngine::make(const QString &address) const
{
    const auto involved = m_involved.constFind(address);
    const auto recent = m_recent.constFind(address);
    const auto imported = m_imported.constFind(address);
    const bool hasMail = involved != m_involved.constEnd();
    const bool hasRecent = recent != m_recent.constEnd();
    const bool hasCards = imported != m_imported.constEnd();
    if (!hasMail && !hasRecent && !hasCards)
        return std::nullopt;
    const QString email = hasMail ? address : hasRecent ? recent->first().email : imported->first().email;
    ContactIndex::Builder b{Contact(address, email), false};
    if (hasMail)
        for (const Involvement &i : *involved)
            b.add(i.date, i.accountID, i.messageID, i.unsubscribe, i.name, i.written, i.sent);
    if (hasRecent)
        for (const Recent &r : *recent) {
            if (!b.contact.recentRank)
                b.contact.recentRank = r.rank;
            if (b.contact.name.isEmpty())
                if (auto name = ContactIndex::displayName(r.name, address))
                    b.contact.name = *name;
        }
    if (hasCards)
        for (const ImportedContact &card : *imported) {
            b.contact.importedFrom = ContactSource::appleContacts;
            b.contact.organization = card.organization;
            b.contact.phones = card.phones;
            if (b.contact.name.isEmpty())
                if (auto name = ContactIndex::displayName(card.name, address))
                    b.contact.name = *name;
        }
    ContactIndex::finish(b);
    return std::move(b.contact);
}

} // namespace qb
