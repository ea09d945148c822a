#pragma once

#include "mcp/MCPRecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace qb {

class UserDefaults;

// What the MCP pane shows and sets, without pixels: the three settings the
// MCP server reads from the user defaults (access, drafts without asking,
// the accounts an agent may see), and the log of what agents did, followed
// while it lives. The server is another process: the defaults and the log
// file are all the two share.
class MCPAccess : public QObject {
    Q_OBJECT
public:
    struct Account {
        QString id;
        QString title;     // the label, else the name
        QString address;
        bool operator==(const Account &) const = default;
    };

    MCPAccess(UserDefaults &defaults, QList<Account> accounts, QObject *parent = nullptr);

    const QList<Account> &accounts() const { return m_accounts; }
    // A change of the accounts; their switches follow.
    void setAccounts(QList<Account> accounts);

    bool enabled() const;
    // Turning access on asks accessTurnedOn to look at the waiting requests.
    void setEnabled(bool on);
    // A missing or non-Boolean value counts as on, as the server reads it.
    bool savesDrafts() const;
    void setSavesDrafts(bool on);
    bool allows(const QString &accountID) const;
    // Lets an agent see the account or not. All of them is stored as no
    // list, so that accounts added later are seen too.
    void chooseAccount(const QString &accountID, bool on);

    // The newest entries first, at most 200.
    const QList<MCPLogEntry> &log() const { return m_log; }
    void clearLog();

    std::function<void()> accessTurnedOn;

signals:
    // A setting changed, here or in another window or process.
    void changed();
    void logChanged();

private:
    void readLog();
    void followLog();

    UserDefaults &m_defaults;
    QList<Account> m_accounts;
    QList<MCPLogEntry> m_log;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_logTouched = nullptr;
};

} // namespace qb
