#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace qb {

namespace store {
enum class MoveHint;
struct StoreHooks;
} // namespace store
class MessageMoves;
class StoreDirectory;
class StorePreferences;
class StoredMessages;

// The folders Move To offers for some messages, ranked by the folder their
// sender's mail last went to and the folders picked lately, and the move to
// a folder the user picked, which feeds those hints.
class MoveChoices {
public:
    // `messages` outlives the owner; a move is counted through the hooks'
    // analytics and made by `moves`. Another account is offered when its
    // session takes moves in.
    MoveChoices(const StoreDirectory &directory, const store::StoreHooks &hooks, const StoredMessages &messages,
                MessageMoves &moves);
    MoveChoices(const MoveChoices &) = delete;
    MoveChoices &operator=(const MoveChoices &) = delete;

    // The account's folders, shown and hidden from Move To.
    QPair<QList<MailFolder>, QList<MailFolder>> moveFolders(const QString &accountID) const;
    QList<MailFolder> moveFolderChoices(const QStringList &ids, const QString &text, bool acrossAccounts) const;
    QList<QPair<MailFolder, store::MoveHint>> moveSuggestions(const QStringList &ids, int limit) const;
    std::optional<store::MoveHint> hintForFolder(const MailFolder &folder, const QStringList &ids) const;
    void moveHints(const QStringList &ids, const QString &folderID);
    QCoro::Task<void> moveToPickedFolder(QStringList ids, QString folderID);

private:
    const StoreDirectory &m_directory;
    const store::StoreHooks &m_hooks;
    const StoredMessages &m_messages;
    MessageMoves &m_moves;
};

} // namespace qb
