/*
 * Shows the MCP settings in a separate window, built on first use and reused after that. AppState
 * finds the holder among its direct children by object name, or creates it, and the holder then
 * builds or refreshes the pane and brings the window forward.
 */
#include "app/AppState.h"
#include "mail/store/MailStore.h"
#include "mcp/MCPApprovals.h"
#include "ui/approvals/MCPPane.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

namespace {

// A window of its own for the MCP settings, until the settings window
// (which will hold them as one of its panes) exists.
class AppMCPSettings : public QObject {
public:
    explicit AppMCPSettings(AppState *state) : QObject(state), m_state(state) {}
    // The window has no parent widget to delete it. Deleting it here also takes the pane along,
    // whose callback captures `this`.
    ~AppMCPSettings() override { delete m_window; }

    void show()
    {
        if (!m_state)
            return;
        // Closing only hides the window, so this is normally true once; the accounts are read at
        // that time.
        if (!m_window) {
            QList<MCPPane::Account> accounts;
            for (const auto &a : m_state->mailStore().accounts())
                accounts.append(MCPPane::Account{a.id, a.displayName()});
            auto *pane = new MCPPane(m_state->defaults(), accounts, QCoreApplication::applicationFilePath());
            pane->accessTurnedOn = [this] {
                // Requests refused while access was off are answered; the others are looked at now.
                if (auto *approvals = m_state ? m_state->findChild<MCPApprovals *>() : nullptr)
                    approvals->handle();
            };
            m_window = new QWidget;
            m_window->setWindowTitle(QCoreApplication::translate("AppState", "AI Apps (MCP)"));
            auto *layout = new QVBoxLayout(m_window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(pane);
            layout->addWidget(scroll);
            m_pane = pane;
            m_window->resize(560, 680);
            // Uses the size set just before: on a free area of 1920 by 1040 at the origin, (959,
            // 519) minus (279, 339) puts the corner at (680, 180).
            if (auto *screen = QGuiApplication::primaryScreen())
                m_window->move(screen->availableGeometry().center() - m_window->rect().center());
        }
        m_pane->refresh();
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }

private:
    QPointer<AppState> m_state;
    QPointer<QWidget> m_window;
    QPointer<MCPPane> m_pane;
};

} // namespace

void AppState::showMCPSettings()
{
    // The class has no Q_OBJECT, so findChild can't look for its type. The cast relies on no other
    // direct child bearing this name.
    auto *settings = static_cast<AppMCPSettings *>(
        findChild<QObject *>(QStringLiteral("mcpSettings"), Qt::FindDirectChildrenOnly));
    if (!settings) {
        settings = new AppMCPSettings(this);
        settings->setObjectName(QStringLiteral("mcpSettings"));
    }
    settings->show();
}

} // namespace qb
