/*
 * Works out which folders messages can be moved to, narrows them by typed words, ranks them by
 * earlier picks and starts the move to the one picked. A pick is written to the preferences twice,
 * as a recent folder and as the folder for each message's sender; later calls read both back to
 * order the choices and to label them. Messages are looked up by id, and ids that aren't found are
 * skipped. Without preferences the choices and the move still work, but nothing is ranked,
 * labelled or remembered.
 */
#include "mail/store/MoveChoices.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/StoreDirectory.h"
#include "mail/model/MailSession.h"
#include "mail/store/StoreHooks.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/MoveTypes.h"

#include "mail/store/SearchFolding.h"
#include "mail/store/StoredMessages.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <climits>

namespace qb {

namespace {

// Runs of spaces give no empty words, and blank text gives an empty list, which lets every folder
// through the filter in moveFolderChoices.
QStringList foldedWordsOf(const QString &text)
{
    QStringList words;
    QString word;
    // The space added at the end closes the last word, which would otherwise never be appended.
    for (QChar c : foldForSearch(text) + QLatin1Char(' ')) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    return words;
}

} // namespace

MoveChoices::MoveChoices(const StoreDirectory &directory, const store::StoreHooks &hooks,
                         const StoredMessages &messages, MessageMoves &moves)
    : m_directory(directory), m_hooks(hooks), m_messages(messages), m_moves(moves)
{
}

// Both lists keep the directory's order. Without preferences no folder counts as hidden.
QPair<QList<MailFolder>, QList<MailFolder>> MoveChoices::moveFolders(const QString &accountID) const
{
    QList<MailFolder> shown, hidden;
    const StorePreferences *preferences = m_directory.preferences();
    const auto hiddenIDs = preferences ? preferences->hiddenMoveFolders() : StorePreferences::StringSet();
    for (const MailFolder &f : m_directory.accountFolders(accountID))
        (hiddenIDs.count(f.id()) ? hidden : shown).append(f);
    return {shown, hidden};
}

namespace {

// There is a usual folder only when all the messages share one sender; no messages, or two
// senders, give none. Addresses are lowercased here just as moveHints stores them, or the look-up
// would miss.
std::optional<QString> usualMoveFolder(const QList<MailMessage> &messages, const StorePreferences *preferences)
{
    QSet<QString> senders;
    for (const MailMessage &m : messages)
        senders.insert(m->from->email.toLower());
    if (senders.size() != 1 || !preferences)
        return std::nullopt;
    const auto map = preferences->senderMoveFolders();
    auto it = map.find(*senders.cbegin());
    return it == map.end() ? std::nullopt : std::make_optional(it->second);
}

QHash<QString, int> moveRanks(const QList<MailMessage> &messages, const StorePreferences *preferences)
{
    QHash<QString, int> ranks;
    if (preferences) {
        const QStringList recent = preferences->recentMoveFolders();
        for (qsizetype i = 0; i < recent.size(); ++i)
            ranks.insert(recent[i], int(i) + 1);
    }
    // Inserted last so that it replaces a recent rank: a folder third among the recent ones has
    // rank 3, and becomes 0 if it is also the usual one.
    if (const auto usual = usualMoveFolder(messages, preferences))
        ranks.insert(*usual, 0);
    return ranks;
}

} // namespace

QList<MailFolder> MoveChoices::moveFolderChoices(const QStringList &ids, const QString &text, bool acrossAccounts) const
{
    const QStringList words = foldedWordsOf(text);
    QList<MailMessage> messages;
    QSet<QString> own;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id)) {
            messages.append(*m);
            own.insert(m->accountID());
        }
    QList<MailAccount> targets;
    // Going through the accounts rather than the messages lists each account once, in the
    // directory's order, with the messages' own accounts ahead of the others.
    for (const MailAccount &a : m_directory.accounts())
        if (own.contains(a.id))
            targets.append(a);
    if (acrossAccounts)
        for (const MailAccount &a : m_directory.activeAccounts()) {
            if (own.contains(a.id))
                continue;
            // The same condition moveAcrossAccounts sets, so folders it would refuse aren't
            // offered.
            if (const auto session = m_directory.session(a.id); session && session->canAppendRaw())
                targets.append(a);
        }
    QList<MailFolder> kept;
    for (const MailAccount &a : targets) {
        const auto [shown, hidden] = moveFolders(a.id);
        // Hidden folders are still offered, after the shown ones of their account unless a rank
        // lifts them.
        for (const MailFolder &f : shown + hidden) {
            bool everyHere = false;
            bool anyOfAccount = false;
            for (const MailMessage &m : messages)
                if (m.accountID() == a.id) {
                    // A folder is left out only if all the chosen messages of its account lie in
                    // it already. With one message in A and one in B, A goes from true to false
                    // and is offered, as is B.
                    everyHere = anyOfAccount ? everyHere && m->folderID == f.id() : m->folderID == f.id();
                    anyOfAccount = true;
                }
            if (anyOfAccount && everyHere)
                continue;
            // Folders of other accounts can also be found by the account's name. Each word may
            // match anywhere in the text, in any order.
            const QString folded = foldForSearch(f.displayPath() + QLatin1Char(' ') + (own.contains(a.id) ? QString() : a.displayName()));
            if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return folded.contains(w); }))
                kept.append(f);
        }
    }
    const QHash<QString, int> ranks = moveRanks(messages, m_directory.preferences());
    // Unranked folders all compare equal at INT_MAX, and the stable sort leaves them in the order
    // built above.
    std::stable_sort(kept.begin(), kept.end(), [&](const MailFolder &x, const MailFolder &y) {
        const int rx = ranks.value(x.id(), INT_MAX), ry = ranks.value(y.id(), INT_MAX);
        return rx < ry;
    });
    return kept;
}

QList<QPair<MailFolder, store::MoveHint>> MoveChoices::moveSuggestions(const QStringList &ids, int limit) const
{
    const QList<MailFolder> choices = moveFolderChoices(ids, QString(), true);
    QList<MailMessage> messages;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id))
            messages.append(*m);
    const auto usual = usualMoveFolder(messages, m_directory.preferences());
    const StorePreferences *preferences = m_directory.preferences();
    const QStringList recent = preferences ? preferences->recentMoveFolders() : QStringList();
    QList<QPair<MailFolder, store::MoveHint>> out;
    // Relies on the choices being sorted by rank: the first folder that is neither usual nor
    // recent ends the loop, as no ranked one can follow. The usual folder is tested first because
    // it may be recent too.
    for (const MailFolder &f : choices) {
        if (usual && f.id() == *usual)
            out.append({f, store::MoveHint::usual});
        else if (recent.contains(f.id()))
            out.append({f, store::MoveHint::recent});
        else
            break;
    }
    return out.mid(0, limit);
}

std::optional<store::MoveHint> MoveChoices::hintForFolder(const MailFolder &folder, const QStringList &ids) const
{
    QList<MailMessage> messages;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id))
            messages.append(*m);
    if (const auto usual = usualMoveFolder(messages, m_directory.preferences()); usual && *usual == folder.id())
        return store::MoveHint::usual;
    if (const StorePreferences *preferences = m_directory.preferences();
        preferences && preferences->recentMoveFolders().contains(folder.id()))
        return store::MoveHint::recent;
    return std::nullopt;
}

void MoveChoices::moveHints(const QStringList &ids, const QString &folderID)
{
    StorePreferences *preferences = m_directory.preferences();
    if (!preferences)
        return;
    // The picked folder goes to the front and its older entry is dropped, so it appears once. With
    // ten others stored, the tenth falls off.
    QStringList recent{folderID};
    for (const QString &id : preferences->recentMoveFolders())
        if (id != folderID)
            recent.append(id);
    preferences->setRecentMoveFolders(recent.mid(0, 10));
    auto senders = preferences->senderMoveFolders();
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id))
            senders[(*m)->from->email.toLower()] = folderID;
    // At most 500 senders are kept: 503 entries lose the three at the front of the map's order.
    while (senders.size() > 500)
        senders.erase(senders.begin());
    preferences->setSenderMoveFolders(senders);
}

QCoro::Task<void> MoveChoices::moveToPickedFolder(QStringList ids, QString folderID)
{
    // Done before the move, while the messages can still be found by id for their senders. The
    // pick is therefore remembered even if the move fails later.
    moveHints(ids, folderID);
    const auto target = m_directory.folder(folderID);
    bool acrossAccounts = false;
    // One message from another account is enough, and an unknown target counts as another account.
    // The flag goes only to analytics; move() isn't given it.
    for (const QString &id : std::as_const(ids))
        if (const MailMessage *m = m_messages.find(id); m && (!target || m->accountID() != target->accountID())) {
            acrossAccounts = true;
            break;
        }
    if (m_hooks.onAnalytics)
        m_hooks.onAnalytics(QStringLiteral("moved"), {{QStringLiteral("acrossAccounts"), acrossAccounts}});
    // Announces the move and registers its undo under the default name, without marking the
    // messages read.
    co_await m_moves.move(ids, folderID, true, std::nullopt, true, false);
}

} // namespace qb
