#include "ui/reading/ConversationRowSummary.h"

#include "mail/model/MailLabels.h"
#include "mail/model/MailMessage.h"
#include "mail/store/MailStore.h"
#include "mail/store/Searches.h"
#include "mail/store/StoreDirectory.h"

#include <QCoreApplication>

namespace qb::ConversationRowSummary {

MailMessage latestOwnReplyPreview(const QSet<QString> &shownIDs, const QSet<QString> &ownAddresses,
                                  const QList<MailMessage> &messages)
{
    Q_ASSERT(!messages.isEmpty());
    const MailMessage *base = nullptr;
    bool anyShownUnread = false, anyFlagged = false, anyAttachments = false;
    for (const MailMessage &m : messages) {
        // No break here: the list runs oldest first, so the last match is the newest shown
        // message, and the flags need the whole list. With A and B shown and C outside, B is the
        // base; an unread C does not count, but a flagged C does.
        if (shownIDs.contains(m.id())) {
            base = &m;
            anyShownUnread = anyShownUnread || m->isUnread;
        }
        anyFlagged = anyFlagged || m->isFlagged;
        anyAttachments = anyAttachments || m->hasAttachments;
    }
    // With none shown, the newest stands in and is marked read, since only shown messages count
    // for unread.
    MailMessage row = base ? *base : messages.last();
    row.update([&](MailMessageFields &f) {
        f.isUnread = anyShownUnread;
        f.isFlagged = anyFlagged;
        f.hasAttachments = anyAttachments;
    });
    const MailMessage &newest = messages.last();
    if (newest.id() == row.id() || newest->date < row->date)
        return row;
    QString preview = newest->displaySnippet();
    if (preview.isEmpty())
        return row;
    // Only the sender is lowered here, so ownAddresses must already be in lower case.
    if (ownAddresses.contains(newest->from->email.toLower()))
        preview = QCoreApplication::translate("Localizable", "You: %1",
                                              "A conversation's row: the first words of the user's own latest reply.")
                      .arg(preview);
    row.update([&](MailMessageFields &f) { f.snippet = preview; });
    return row;
}

QList<MailLabel> conversationLabels(const MailLabels &labels, const QList<MailMessage> &messages)
{
    QSet<QString> carried;
    for (const MailMessage &m : messages)
        for (const MailLabel &label : labels.labelsOfMessage(m))
            carried.insert(label.id);
    QList<MailLabel> out;
    // The set has no order, so the result is built by walking the store's list.
    for (const MailLabel &label : labels.labels())
        if (carried.contains(label.id))
            out.append(label);
    return out;
}

std::optional<QString> rowAccountLine(const MailStore &store, const MailMessage &message, const Mailbox &mailbox)
{
    if (mailbox.kind() == Mailbox::Kind::folder)
        return std::nullopt;
    std::optional<QString> name;
    if (const auto account = store.directory().account(message.accountID()))
        name = account->displayName();
    // An unknown account leaves name empty: the path then stands alone, or the row has no line.
    if (mailbox.kind() == Mailbox::Kind::allInboxes && !store.search().query().isEmpty()) {
        const auto folder = store.directory().folder(message->folderID);
        if (folder && folder->role == MailFolder::Role::custom) {
            const QString path = store.directory().folderPath(*folder);
            return name ? *name + QStringLiteral(" · ") + path : path;
        }
    }
    return name;
}

} // namespace qb::ConversationRowSummary
