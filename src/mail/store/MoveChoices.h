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
class StoreDirectory;
class StorePreferences;
class StoredMessages;

// The folders Move To offers for some messages, ranked by the folder their
// sender's mail last went to and the folders picked lately, and the move to
// a folder the user picked, which feeds those hints.
class MoveChoices {
public:
    // What the Move To choices need of the store.
    struct Host {
        std::function<QCoro::Task<void>(QStringList ids, QString folderID)> move;
    };

    // `messages` outlives the owner; a move is counted through the hooks'
    // analytics. Another account is offered when its session takes moves in.
    MoveChoices(Host host, const StoreDirectory &directory, const store::StoreHooks &hooks,
                const StoredMessages &messages);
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
    Host m_host;
    const StoreDirectory &m_directory;
    const store::StoreHooks &m_hooks;
    const StoredMessages &m_messages;
};

} // namespace qb
