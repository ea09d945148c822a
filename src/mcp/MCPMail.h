#pragma once

#include "mail/database/MailDatabase.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailLabel.h"
#include "mail/model/RemoteBody.h"
#include "platform/base/Error.h"

#include <QHash>
#include <QList>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;

// The failures of the MCP server's mail reading; the text goes to the agent unchanged.
class MCPMailProblem : public Error {
public:
    enum class Kind { unknownMessage, unknownFolder, noMail };
    MCPMailProblem(Kind kind, const QString &id = {});
    Kind kind() const { return m_kind; }
    QString text() const { return userMessage(); }

private:
    Kind m_kind;
};

// The MCP server's read-only view of the user's mail: one read-only
// connection to mail.sqlite (never a write, never a schema change), the
// accounts the user allowed for AI apps, and in them no Spam or Trash.
// Settings are read afresh on every call.
class MCPMail {
public:
    // Throws MCPMailProblem(noMail) when there is no database yet, or the
    // database's own failure.
    MCPMail();
    // Over a given database file (tests).
    explicit MCPMail(const QString &databasePath);
    ~MCPMail();

    static QString databasePath();

    QList<MailAccount> allowedAccounts() const;
    QList<MailFolder> folders(const QString &accountID) const;
    QHash<QString, MailFolder> allowedFolders() const;
    std::optional<MailFolder> folder(const QString &id) const;
    QList<MailMessage> messages(const QString &folderID, qsizetype limit) const;
    QList<MailMessage> recentInboxMessages(qsizetype limit, bool unreadOnly) const;
    std::optional<MailMessage> storedMessage(const QString &id) const;
    MailMessage message(const QString &id) const;
    std::optional<RemoteBody> body(const MailMessage &message) const;
    std::optional<QString> bodyText(const MailMessage &message) const;
    QList<MailMessage> search(const QString &query, const std::optional<QString> &folderID,
                              const std::optional<QString> &accountID, qsizetype limit) const;
    QList<MailMessage> allMessages(const std::optional<QString> &folderID, const std::optional<QString> &accountID) const;
    QList<MailMessage> thread(const QString &id) const;
    QString folderTitle(const QString &folderID) const;
    QStringList labelNames(const MailMessage &message) const;
    std::map<QString, qsizetype> labelCounts() const;
    // The user's labels, in stored order.
    QList<MailLabel> labels() const;

    MailDatabase &database() const { return *m_database; }

private:
    std::vector<QByteArray> rows(const QString &sql, const std::optional<QString> &value, bool *failed = nullptr) const;
    static void sortNewestFirst(QList<MailMessage> &messages);

    std::unique_ptr<MailDatabase> m_database;
};

} // namespace qb
