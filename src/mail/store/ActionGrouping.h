#pragma once

// Grouping and texts the message actions share; groups keep the order of
// first appearance.

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/store/MoveStep.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace qb {

class MailMessage;

template<typename T, typename Key>
QList<QPair<QString, QList<T>>> groupedBy(const QList<T> &items, Key key)
{
    QList<QPair<QString, QList<T>>> groups;
    QHash<QString, qsizetype> at;
    for (const T &item : items) {
        const QString k = key(item);
        auto it = at.constFind(k);
        if (it == at.constEnd()) {
            it = at.insert(k, groups.size());
            groups.append({k, {}});
        }
        groups[*it].second.append(item);
    }
    return groups;
}

QList<QPair<QString, QList<MailMessage>>> messagesByAccount(const QList<MailMessage> &messages);
QList<QPair<QString, QList<MailFolder>>> foldersByAccount(const QList<MailFolder> &folders);
QList<QPair<QString, QList<MailMessage>>> byFolderInOrder(const QList<MailMessage> &messages);
// By folder, the messages with a UID whose account has no session now: their
// server writes wait, kept, until it signs in.
QList<QPair<QString, QList<MailMessage>>> unsentByFolder(const QList<MailMessage> &messages,
                                                         const std::function<bool(const QString &accountID)> &hasSession);
// Keyed "t" and the conversation's number in `index`, else by the message's id.
QList<QPair<QString, QList<MailMessage>>> messagesByConversation(const QList<MailMessage> &messages,
                                                                 const QHash<QString, int> &index);
QString filedNoticeText(qint64 count, MailFolder::Role role, const std::optional<QString> &name);
bool isMessageNotFound(const std::exception &error);
// The account list after moving one account by `offset` within its
// provider's run (or that run past its neighbour); none when nothing moves.
std::optional<QList<MailAccount>> accountsAfterMoving(const QList<MailAccount> &accounts, const QString &id, int offset);
QList<store::MoveStep> localMoveSteps(const QList<QPair<QString, QList<MailMessage>>> &bySource, const QString &to);
// The same steps, the messages grouped by their folders in order, each ref
// holding the id of `ids` at the message's place (ids.size() == messages.size());
// with `marksRead`, the unread ones are recorded as marked read by the move;
// `foundAt` (one a message, or empty) are where the messages are stored, kept
// in each step as where to look for its refs first.
QList<store::MoveStep> localMoveSteps(const QList<MailMessage> &messages, const QStringList &ids, const QString &to,
                                      bool marksRead = false, const std::vector<qint32> &foundAt = {});
// The ids of `messages` in order: `given` itself when it names them in that
// order (its texts shared, none made), else each one's made once.
QStringList idTextsOf(const QList<MailMessage> &messages, const QStringList &given = {});
QList<store::MoveStep> moveSteps(const QList<QPair<QString, QList<MailMessage>>> &bySource, const MailFolder &to);

} // namespace qb
