#include "ui/approvals/MCPAccess.h"

#include "mcp/MCPFolder.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>

namespace qb {

namespace {

const QString mcpEnabledKey = QStringLiteral("mcpEnabled");
const QString mcpDraftsKey = QStringLiteral("mcpSavesDraftsWithoutAsking");
const QString mcpAccountsKey = QStringLiteral("mcpAccounts");

} // namespace

MCPAccess::MCPAccess(UserDefaults &defaults, QList<Account> accounts, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_accounts(std::move(accounts))
{
    m_defaults.reload();
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == mcpEnabledKey || key == mcpDraftsKey || key == mcpAccountsKey)
            emit changed();
    });
    followLog();
    readLog();
}

void MCPAccess::setAccounts(QList<Account> accounts)
{
    if (accounts == m_accounts)
        return;
    m_accounts = std::move(accounts);
    emit changed();
}

bool MCPAccess::enabled() const
{
    return m_defaults.boolLenient(mcpEnabledKey);
}

void MCPAccess::setEnabled(bool on)
{
    const bool was = enabled();
    m_defaults.set(mcpEnabledKey, on);
    // Requests that came while access was off are dealt with at once.
    if (on && !was && accessTurnedOn)
        accessTurnedOn();
    emit changed();
}

bool MCPAccess::savesDrafts() const
{
    return m_defaults.boolStrict(mcpDraftsKey).value_or(true);
}

void MCPAccess::setSavesDrafts(bool on)
{
    m_defaults.set(mcpDraftsKey, on);
    emit changed();
}

bool MCPAccess::allows(const QString &accountID) const
{
    const auto allowed = m_defaults.stringArray(mcpAccountsKey);
    return !allowed || allowed->contains(accountID);
}

void MCPAccess::chooseAccount(const QString &accountID, bool on)
{
    QStringList current;
    for (const auto &account : m_accounts)
        current.append(account.id);
    // Ids of accounts that are gone are dropped first: counted, they could
    // make the list look whole while an account is still left out.
    const auto stored = m_defaults.stringArray(mcpAccountsKey);
    QStringList allowed;
    for (const QString &a : current)
        if (!stored || stored->contains(a))
            allowed.append(a);
    allowed.removeAll(accountID);
    if (on && current.contains(accountID))
        allowed.append(accountID);
    if (QSet<QString>(allowed.begin(), allowed.end()) == QSet<QString>(current.begin(), current.end())) {
        m_defaults.remove(mcpAccountsKey);
    } else {
        QStringList ordered;
        for (const QString &a : current)
            if (allowed.contains(a))
                ordered.append(a);
        m_defaults.set(mcpAccountsKey, ordered);
    }
    emit changed();
}

void MCPAccess::clearLog()
{
    // A failure to delete the file leaves the list empty all the same.
    MCPFolder::clearLog();
    m_log.clear();
    emit logChanged();
}

void MCPAccess::readLog()
{
    m_log = MCPFolder::logEntries(200);
    emit logChanged();
}

void MCPAccess::followLog()
{
    // The agents' server and the queue append to the log while the pane is
    // open: it shows each new line. A trim replaces the file, and the first
    // line makes it, so the folder is watched as well as the file.
    MCPFolder::makePrivateFolder(MCPFolder::mcp());
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(MCPFolder::mcp());
    m_logTouched = new QTimer(this);
    m_logTouched->setSingleShot(true);
    m_logTouched->setInterval(100);
    connect(m_logTouched, &QTimer::timeout, this, [this] {
        if (!m_watcher->files().contains(MCPFolder::logFile()) && QFileInfo::exists(MCPFolder::logFile()))
            m_watcher->addPath(MCPFolder::logFile());
        readLog();
    });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_logTouched, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_logTouched, qOverload<>(&QTimer::start));
    if (QFileInfo::exists(MCPFolder::logFile()))
        m_watcher->addPath(MCPFolder::logFile());
}

} // namespace qb
