#pragma once

#include "platform/base/Json.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// One folder of one account: a server folder, a Gmail label or a Graph folder.
class MailFolder {
public:
    enum class Role { inbox, sent, drafts, archive, spam, trash, custom };

    MailFolder(QString id, QString accountID, QString serverName, Role role, QString path,
               std::optional<QString> delimiter = std::nullopt);

    const QString &id() const { return m_id; }
    const QString &accountID() const { return m_accountID; }

    QString serverName;
    Role role;
    QString path;
    std::optional<QString> delimiter;

    static QString rawValue(Role role);
    static std::optional<Role> roleFromRawValue(QStringView raw);
    // The role's localized name, or none (custom; archive under the Gmail prefix).
    static std::optional<QString> roleTitle(Role role, bool underGmailPrefix);
    // Sent and Drafts: the user's own mail, which no unread-only switch
    // narrows and which counts as received by no one.
    static bool holdsOwnMail(Role role) { return role == Role::sent || role == Role::drafts; }

    // The name shown for the folder.
    QString title() const;
    // The sentence that explains a standard folder, or none.
    std::optional<QString> roleHelp() const;
    // The levels of the path that are shown (no "INBOX" or Gmail prefix).
    QStringList pathComponents() const;
    // The path as shown in the sidebar.
    QString displayPath() const;
    bool isGmailArchive() const;
    bool isSnoozeFolder() const;

    QJsonObject toJson() const;
    static MailFolder fromJson(const QJsonObject &o);

    friend bool operator==(const MailFolder &a, const MailFolder &b);

private:
    QString m_id;
    QString m_accountID;
};

size_t qHash(const MailFolder &f, size_t seed = 0);
inline size_t qHash(MailFolder::Role r, size_t seed = 0) { return ::qHash(MailFolder::rawValue(r), seed); }

// The whole server path made readable: every level decoded, the server's
// delimiter kept between them.
QString displayFolderPath(const QString &path, const std::optional<QString> &delimiter);

// Whether a path lies under Gmail's "[Gmail]" or "[Google Mail]" prefix.
bool hasGmailPrefix(const QString &path);

} // namespace qb

template<>
struct qb::json::EnumTable<qb::MailFolder::Role> {
    using E = qb::MailFolder::Role;
    static constexpr std::array<std::pair<E, std::string_view>, 7> entries{{
        {E::inbox, "inbox"},
        {E::sent, "sent"},
        {E::drafts, "drafts"},
        {E::archive, "archive"},
        {E::spam, "spam"},
        {E::trash, "trash"},
        {E::custom, "custom"},
    }};
};
