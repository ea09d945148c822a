/*
 * Sorts messages, folders and accounts into groups and turns groups into the steps of a move,
 * along with the wording of the notice for filed messages and a test for one kind of error. The
 * grouping functions differ only in the key they hand to groupedBy, so the order of the input
 * decides the order of groups and of members. The step builders carry that order on, one step per
 * source folder. Nothing here keeps state between calls.
 */
#include "mail/store/ActionGrouping.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailMessage.h"
#include "mail/model/MailProvider.h"

namespace qb {

QList<QPair<QString, QList<MailMessage>>> byFolderInOrder(const QList<MailMessage> &messages)
{
    return groupedBy(messages, [](const MailMessage &m) { return m->folderID; });
}

// A message without a UID is left out whatever its account's state, and hasSession is asked once
// for each message that has one.
QList<QPair<QString, QList<MailMessage>>> unsentByFolder(const QList<MailMessage> &messages,
                                                         const std::function<bool(const QString &accountID)> &hasSession)
{
    QList<MailMessage> unsent;
    for (const MailMessage &m : messages)
        if (m->uid && !hasSession(m.accountID()))
            unsent.append(m);
    return byFolderInOrder(unsent);
}

QList<QPair<QString, QList<MailMessage>>> messagesByAccount(const QList<MailMessage> &messages)
{
    return groupedBy(messages, [](const MailMessage &m) { return m.accountID(); });
}

QList<QPair<QString, QList<MailFolder>>> foldersByAccount(const QList<MailFolder> &folders)
{
    return groupedBy(folders, [](const MailFolder &f) { return f.accountID(); });
}

QList<QPair<QString, QList<MailMessage>>> messagesByConversation(const QList<MailMessage> &messages,
    const QHash<QString, int> &index)
{
    // With a and b both at 3 in the index and c absent, the messages a, c, b give "t3" with a and
    // b, then a group for c under its own id.
    return groupedBy(messages, [&](const MailMessage &m) {
        const auto at = index.constFind(m.id());
        return at == index.constEnd() ? m.id() : QStringLiteral("t") + QString::number(*at);
    });
}

QString filedNoticeText(qint64 count, MailFolder::Role role, const std::optional<QString> &name)
{
    const QString n = QString::number(count);
    // Archive is handled before the general named case, so a folder called "archive" in any letter
    // case gets the short wording instead of repeating its name. Three messages to "Receipts" use
    // the text with both count and name.
    if (role == MailFolder::Role::archive) {
        if (!name || name->compare(QStringLiteral("Archive"), Qt::CaseInsensitive) == 0)
            return count == 1 ? localized("Archived") : localized("%lld messages archived", "%lld messages archived", nullptr, {n});
        return count == 1 ? localized("Archived to %@", "Archived to %@", nullptr, {*name})
                          : localized("%lld messages archived to %@", "%lld messages archived to %@", nullptr, {n, *name});
    }
    // A name takes precedence over the role: the trash and spam wordings below are reached only
    // without one.
    if (name)
        return count == 1 ? localized("Moved to %@", "Moved to %@", nullptr, {*name})
                          : localized("%lld messages moved to %@", "%lld messages moved to %@", nullptr, {n, *name});
    switch (role) {
    case MailFolder::Role::trash:
        return count == 1 ? localized("Moved to Trash")
                          : localized("%lld messages moved to Trash", "%lld messages moved to Trash", nullptr, {n});
    case MailFolder::Role::spam:
        return count == 1 ? localized("Marked as spam")
                          : localized("%lld messages marked as spam", "%lld messages marked as spam", nullptr, {n});
    default:
        return count == 1 ? localized("Moved", "Moved", "A toast: the message was moved.")
                          : localized("%lld messages moved", "%lld messages moved", nullptr, {n});
    }
}

bool isMessageNotFound(const std::exception &error)
{
    const auto *e = dynamic_cast<const MailServiceError *>(&error);
    if (e && e->errorCase() == MailServiceError::Case::messageNotFound)
        return true;
    // Errors of another type or case still count when their text contains the case's name.
    return errorText(error).contains(QStringLiteral("messageNotFound"));
}

std::optional<QList<MailAccount>> accountsAfterMoving(const QList<MailAccount> &accounts, const QString &id,
                                                                 int offset)
{
    // Grouping gathers a provider's accounts even if they were scattered, so the returned list has
    // each provider's accounts side by side.
    auto groups = groupedBy(accounts, [](const MailAccount &a) { return MailProvider::of(a).rawValue(); });
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QList<MailAccount> &members = groups[g].second;
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (members[i].id != id)
                continue;
            // The account trades places with the one at the offset; those between stay put. If
            // that place lies outside its group, the whole group trades places instead: with A1,
            // A2, B1 and A2 moved by 1, index 2 is past the end of A's group, giving B1, A1, A2.
            if (i + offset >= 0 && i + offset < members.size()) {
                members.swapItemsAt(i, i + offset);
            } else if (g + offset >= 0 && g + offset < groups.size()) {
                groups.swapItemsAt(g, g + offset);
            } else {
                return std::nullopt;
            }
            QList<MailAccount> out;
            for (const auto &group : std::as_const(groups))
                out += group.second;
            return out;
        }
    }
    // An id that matches no account ends here, as does an empty list.
    return std::nullopt;
}

QList<store::MoveStep> localMoveSteps(const QList<QPair<QString, QList<MailMessage>>> &bySource,
    const QString &to)
{
    QList<store::MoveStep> steps;
    for (const auto &[source, messages] : bySource) {
        store::MoveStep step{to, source, {}};
        for (const MailMessage &m : messages)
            step.refs.append({m.id(), m.accountID(), m->messageID});
        steps.append(step);
    }
    return steps;
}

QList<store::MoveStep> localMoveSteps(const QList<MailMessage> &messages, const QStringList &ids, const QString &to,
                                      bool marksRead, const std::vector<qint32> &foundAt)
{
    QList<store::MoveStep> steps;
    QHash<QString, qsizetype> stepOf;
    // Positions are used only when there is one for each message; with any other count they are
    // ignored as a whole.
    const bool placed = foundAt.size() == std::size_t(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MailMessage &m = messages.at(i);
        auto it = stepOf.constFind(m->folderID);
        if (it == stepOf.constEnd()) {
            // The map keeps an index rather than a pointer, since appending to steps may move its
            // elements. The size is read before the append, so it is the new step's index.
            it = stepOf.insert(m->folderID, steps.size());
            steps.append({to, m->folderID, {}});
        }
        store::MoveStep &step = steps[*it];
        step.refs.append({ids.at(i), m.accountID(), m->messageID, marksRead && m->isUnread});
        // Appended together with the ref, so both lists stay in step: folders X, Y, X with
        // positions 5, 9, 7 give X 5 and 7, and Y 9.
        if (placed)
            step.at.push_back(foundAt[std::size_t(i)]);
    }
    return steps;
}

QStringList idTextsOf(const QList<MailMessage> &messages, const QStringList &given)
{
    // Equal sizes must be established first, as the loop reads both lists at the same index.
    if (given.size() == messages.size()) {
        qsizetype i = 0;
        while (i < messages.size() && messages.at(i).id() == given.at(i))
            ++i;
        if (i == messages.size())
            return given;
    }
    QStringList ids;
    ids.reserve(messages.size());
    for (const MailMessage &m : messages)
        ids.append(m.id().text());
    return ids;
}

QList<store::MoveStep> moveSteps(const QList<QPair<QString, QList<MailMessage>>> &bySource,
    const MailFolder &to)
{
    QList<store::MoveStep> steps;
    for (const auto &[source, messages] : bySource) {
        store::MoveStep step{to.id(), source, {}};
        // Refs take the destination's account here, where localMoveSteps takes each message's own;
        // the two differ when a move crosses accounts.
        for (const MailMessage &m : messages)
            step.refs.append({m.id(), to.accountID(), m->messageID});
        steps.append(step);
    }
    return steps;
}

} // namespace qb
