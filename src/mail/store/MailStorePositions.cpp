#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"


#include <QLocale>
#include <algorithm>

namespace qb {

// ---- where the selection stands in the list ----

std::optional<int> MailStore::selectedRowIndex()
{
    if (m_selection.isEmpty())
        return std::nullopt;
    if (m_groupsConversations) {
        const QList<Conversation> rows = conversations(m_selectedMailbox);
        for (int i = 0; i < rows.size(); ++i)
            for (const MailMessage &m : rows.at(i).messages)
                if (m_selection.contains(m.id()))
                    return i;
        return std::nullopt;
    }
    const QList<MailMessage> rows = visibleMessages(m_selectedMailbox);
    for (int i = 0; i < rows.size(); ++i)
        if (m_selection.contains(rows.at(i).id()))
            return i;
    return std::nullopt;
}

std::optional<MailMessage> MailStore::messageAfterSelection(int offset)
{
    const auto first = selectedRowIndex();
    if (!first)
        return std::nullopt;
    const qsizetype at = qsizetype(*first) + offset;
    if (m_groupsConversations) {
        const QList<Conversation> rows = conversations(m_selectedMailbox);
        if (at < 0 || at >= rows.size() || rows.at(at).messages.isEmpty())
            return std::nullopt;
        return rows.at(at).messages.last();
    }
    const QList<MailMessage> rows = visibleMessages(m_selectedMailbox);
    if (at < 0 || at >= rows.size())
        return std::nullopt;
    return rows.at(at);
}

// ---- rows, titles and badges ----

QList<QStringList> MailStore::rowIDGroups(const Mailbox &mailbox)
{
    QList<QStringList> rows;
    if (m_groupsConversations) {
        for (const Conversation &c : conversations(mailbox)) {
            QStringList row;
            for (const MailMessage &m : c.messages)
                if (isInMailbox(mailbox, m))
                    row.append(m.id());
            rows.append(row);
        }
    } else {
        for (const MailMessage &m : visibleMessages(mailbox))
            rows.append(QStringList{m.id()});
    }
    return rows;
}

bool rowTouches(const QStringList &row, const QSet<QString> &ids)
{
    return std::any_of(row.cbegin(), row.cend(), [&](const QString &id) { return ids.contains(id); });
}

QString allFoldersTitle(MailFolder::Role role)
{
    switch (role) {
    case MailFolder::Role::inbox: return localized("All Inboxes");
    case MailFolder::Role::sent: return localized("All Sent");
    case MailFolder::Role::drafts: return localized("All Drafts");
    case MailFolder::Role::archive: return localized("All Archive");
    case MailFolder::Role::spam: return localized("All Spam");
    case MailFolder::Role::trash: return localized("All Trash");
    case MailFolder::Role::custom: return localized("All Folders");
    }
    return {};
}

std::optional<QString> unreadOfTotalText(qint64 unread, qint64 total)
{
    const QLocale locale;
    if (unread < 1 && total < 1)
        return std::nullopt;
    if (unread < 1)
        return locale.toString(total);
    return locale.toString(unread) + QLatin1Char('/') + locale.toString(std::max(unread, total));
}

} // namespace qb
