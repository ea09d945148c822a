#pragma once

#include "mcp/MCPClient.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace qb {

// One row per outside agent: whether Quillbox is set up in it, and the
// button that adds, updates or removes the entry in the agent's own settings.
class MCPAgentRows : public QWidget {
    Q_OBJECT
public:
    explicit MCPAgentRows(QString executablePath, QWidget *parent = nullptr);
    void refresh();
    QString statusText(MCPClient::Kind kind) const;
    // The steps for setting the agent up by hand, with the text to paste:
    // shown below the row after a failed add or remove, or when asked for.
    QWidget *manualSteps(MCPClient::Kind kind) const;
    QLabel *note(MCPClient::Kind kind) const;
    QPushButton *addButton(MCPClient::Kind kind) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row {
        MCPClient client;
        QLabel *status = nullptr;
        QLabel *note = nullptr;
        QPushButton *add = nullptr;
        QPushButton *remove = nullptr;
        QPushButton *byHand = nullptr;
        QWidget *manual = nullptr;
        bool showsManual = false;
    };
    const Row *row(MCPClient::Kind kind) const;
    void showOutcome(int index, const QString &note, bool failed);
    QString m_executable;
    QList<Row> m_rows;
};

} // namespace qb
