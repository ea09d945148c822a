#pragma once

#include "mcp/MCPClient.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace qb {

class Spinner;

// One AI app in the MCP pane: its icon, name and whether Quillbox is set up
// in it ("Added", "Not added", or another copy's path), the one button that
// adds, updates or removes the entry in the app's own settings, the failure
// of the last try, the steps that follow a set-up, and the "Set It Up by
// Hand" group with the text to paste.
class MCPClientRow : public QWidget {
    Q_OBJECT
public:
    MCPClientRow(MCPClient::Kind kind, QString executablePath, QWidget *parent = nullptr);

    MCPClient::Kind kind() const { return m_client.kind(); }
    // Reads the app's settings again.
    void refresh();

    QString statusText() const;
    QPushButton *actionButton() const { return m_action; }
    bool isWorking() const { return m_working; }
    // The failure of the last try, empty after a success.
    QString problemText() const;
    // The steps after a set-up made here: shown while it stays added.
    QWidget *nowSteps() const { return m_now; }
    QAbstractButton *byHandToggle() const { return m_byHandToggle; }
    QWidget *byHand() const { return m_byHand; }
    QPushButton *copyButton() const { return m_copy; }

protected:
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<void> operate(QPointer<MCPClientRow> self, MCPClient client, QString executable, bool removing);
    void run();
    void setByHand(bool open);
    void showStatus(const MCPClient::Status &status);
    void recolour();

    MCPClient m_client;
    QString m_executable;
    MCPClient::Status m_status = MCPClient::NotAdded{};
    std::optional<QString> m_problem;
    bool m_working = false;
    bool m_added = false;
    bool m_byHandOpen = false;
    bool m_copied = false;

    QWidget *m_top;
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_statusLabel;
    Spinner *m_spinner;
    QPushButton *m_action;
    QLabel *m_problemLabel;
    QWidget *m_now;
    QAbstractButton *m_byHandToggle;
    QWidget *m_byHand;
    QLabel *m_snippet;
    QPushButton *m_copy;
};

} // namespace qb
