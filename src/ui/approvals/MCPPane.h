#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QFileSystemWatcher;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QVBoxLayout;

namespace qb {

class MCPAgentRows;
class UserDefaults;

// The MCP settings: whether AI apps may use Quillbox and with which
// accounts, whether their drafts are saved without asking, the agents it is
// set up in, and the log of what they asked and what became of it.
class MCPPane : public QWidget {
    Q_OBJECT
public:
    struct Account {
        QString id;
        QString title;
    };

    MCPPane(UserDefaults &defaults, QList<Account> accounts, QString executablePath, QWidget *parent = nullptr);

    // Called when the user turns AI access on, so that waiting requests are looked at again.
    std::function<void()> accessTurnedOn;

    void refresh();
    // Inside a card of the settings window, whose pane title names it already:
    // no title, margins or ground of its own.
    void embed();
    QCheckBox *accessBox() const { return m_access; }
    QCheckBox *draftsBox() const { return m_drafts; }
    const QList<QCheckBox *> &accountBoxes() const { return m_accountBoxes; }
    QString logText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lets an AI see the account or not, by the stored list of allowed ids.
    void chooseAccount(const QString &id, bool on);
    void refreshLog();
    void followLog();

    UserDefaults &m_defaults;
    QList<Account> m_accounts;
    QLabel *m_title = nullptr;
    bool m_embedded = false;
    QCheckBox *m_access = nullptr;
    QCheckBox *m_drafts = nullptr;
    QList<QCheckBox *> m_accountBoxes;
    MCPAgentRows *m_agents = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QLabel *m_emptyLog = nullptr;
    QFileSystemWatcher *m_logWatcher = nullptr;
    QTimer *m_logChanged = nullptr;
};

} // namespace qb
