#include "mail/store/StoreDirectory.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/approvals/MCPPane.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QCheckBox>
#include <QPointer>
#include <QVBoxLayout>

namespace qb {

namespace {

// What AI apps may do with the mail through the MCP server: the approvals'
// MCP pane, embedded in the settings window and made again when the accounts
// change.
class MCPSettingsPane : public SettingsPane {
public:
    explicit MCPSettingsPane(SettingsContext &c) : SettingsPane(SettingsTab::aiTools, c)
    {
        m_holder = new QWidget;
        m_holder->setObjectName(QStringLiteral("mcpHolder"));
        new QVBoxLayout(m_holder);
        m_holder->layout()->setContentsMargins(0, 0, 0, 0);
        row(m_holder);
        onRefresh([this] { rebuild(); });
    }

private:
    void rebuild()
    {
        QList<MCPPane::Account> accounts;
        if (context().directory)
            for (const auto &a : context().directory->accounts())
                accounts.append(MCPPane::Account{a.id, a.displayName()});
        QStringList keys;
        for (const auto &a : accounts)
            keys.append(a.id + QLatin1Char('\t') + a.title);
        if (m_pane && keys == m_keys)
            return;
        m_keys = keys;
        delete m_pane;
        m_pane = new MCPPane(*context().defaults, accounts, context().executablePath);
        m_pane->embed();
        m_pane->accessTurnedOn = [this] {
            if (context().mcpAccessTurnedOn)
                context().mcpAccessTurnedOn();
        };
        markKey(m_pane->accessBox(), QStringLiteral("mcpEnabled"));
        markKey(m_pane->draftsBox(), QStringLiteral("mcpSavesDraftsWithoutAsking"));
        for (QCheckBox *box : m_pane->accountBoxes())
            markKey(box, QStringLiteral("mcpAccounts"));
        m_holder->layout()->addWidget(m_pane);
        // A switch changed in another window shows here too.
        connect(context().defaults, &UserDefaults::valueChanged, m_pane, [pane = m_pane.data()](const QString &key) {
            if (key.startsWith(QLatin1String("mcp")))
                pane->refresh();
        });
    }

    QWidget *m_holder = nullptr;
    QPointer<MCPPane> m_pane;
    QStringList m_keys;
};

} // namespace

SettingsPane *makeMCPPane(SettingsContext &context)
{
    return new MCPSettingsPane(context);
}

} // namespace qb
