// The user's own sorting choices in the Smart Inbox: sender rules, marks of
// single messages as needing a reply or done, and important senders. Each
// is a list-valued setting rewritten whole; a sender is keyed by its
// lower-cased address, a message by its Message-ID.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/text/ContactNames.h"

namespace qb {

// Finds the senders through the stored messages, so ids no longer stored, or mail without a From
// address, are skipped; if none is left, neither the rules nor the notice change. A sender who
// already has a rule gets the new category in its place.
void MailStore::setSenderRule(const QStringList &ids, MailCategory category)
{
    if (!m_preferences)
        return;
    QList<MailAddress> senders;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id); m && !(*m)->from.email.isEmpty())
            senders.append((*m)->from);
    if (senders.isEmpty())
        return;
    PreferencesStore::StringMap rules = m_preferences->smartSenderRules();
    QSet<QString> distinct;
    for (const MailAddress &a : std::as_const(senders)) {
        rules[a.email.toLower()] = category.rawValue();
        distinct.insert(a.email.toLower());
    }
    m_preferences->setSmartSenderRules(rules);
    // The remembered categories were worked out under the old rules; lists built again from them
    // would still sort by those.
    m_smartMemos.category.clear();
    forgetLists();

    Notice notice;
    // Counts lower-cased addresses, not messages: three messages from one sender, however the
    // address is cased, give 1 and so the notice with a name.
    if (distinct.size() == 1) {
        const MailAddress &first = senders.first();
        // The contact's name goes first, then the name in the message, then the bare address, so
        // the notice is not left without a name.
        QString name = ContactNames::name(first.email).value_or(QString());
        if (name.isEmpty())
            name = first.name.isEmpty() ? first.email : first.name;
        notice.text = localized("Mail from %@ goes to %@", "Mail from %@ goes to %@",
                                "The placeholders are a sender and a category: “Mail from Anna goes to Updates”.",
                                {name, category.title()});
    } else {
        notice.text = localized("Mail from %lld senders goes to %@", "Mail from %lld senders goes to %@",
                                "The second placeholder is a category.",
                                {QString::number(distinct.size()), category.title()});
    }
    m_notices.setNotice(notice);
}

void MailStore::removeSenderRule(const QString &sender)
{
    // The key is erased as given, while setSenderRule stores keys lower-cased, so the caller
    // passes the sender in lower case.
    if (m_preferences)
        m_preferences->updateSmartSenderRules([&](PreferencesStore::StringMap &rules) { rules.erase(sender); });
    m_smartMemos.category.clear();
    forgetLists();
}

// A chosen message goes into one of the two lists and out of the other, so it is not marked and
// done at once.
void MailStore::setNeedsReply(bool on, const QStringList &ids)
{
    if (!m_preferences)
        return;
    QStringList collected;
    QSet<QString> chosen;
    // Messages without a Message-ID can't be kept here. Copies of one message in two folders share
    // theirs and are taken once.
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id); m && (*m)->messageID && !chosen.contains(*(*m)->messageID)) {
            collected.append(*(*m)->messageID);
            chosen.insert(*(*m)->messageID);
        }
    if (collected.isEmpty())
        return;
    // The new entries stand first, so the cap drops the oldest.
    const auto firstOf = [&](const QStringList &previous, qsizetype cap) {
        // With c and d chosen and a, b, c kept before, the result is c, d, a, b; a cap of 3 would
        // drop b.
        QStringList out = collected;
        for (const QString &p : previous)
            if (!chosen.contains(p))
                out.append(p);
        return out.mid(0, cap);
    };
    const auto without = [&](QStringList list) {
        list.removeIf([&](const QString &p) { return chosen.contains(p); });
        return list;
    };
    if (on) {
        m_preferences->setNeedsReplyMarked(firstOf(m_preferences->needsReplyMarked(), 500));
        m_preferences->setNeedsReplyDone(without(m_preferences->needsReplyDone()));
    } else {
        m_preferences->setNeedsReplyDone(firstOf(m_preferences->needsReplyDone(), 1000));
        m_preferences->setNeedsReplyMarked(without(m_preferences->needsReplyMarked()));
    }
    forgetLists();
}

void MailStore::toggleVIP(bool add, const QStringList &addresses)
{
    if (!m_preferences)
        return;
    QSet<QString> chosen;
    for (const QString &a : addresses)
        if (!a.trimmed().isEmpty())
            chosen.insert(a.toLower());
    QStringList list = m_preferences->vipSenders();
    // The chosen addresses are taken out for adding too, so one that is already there isn't listed
    // twice.
    list.removeIf([&](const QString &a) { return chosen.contains(a); });
    if (add) {
        // A QSet has no fixed order; sorting makes the same choice give the same setting.
        QStringList sorted(chosen.begin(), chosen.end());
        sorted.sort();
        list += sorted;
    }
    if (list != m_preferences->vipSenders())
        m_preferences->setVipSenders(list);
}

} // namespace qb
