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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row {
        MCPClient client;
        QLabel *status = nullptr;
        QLabel *note = nullptr;
        QPushButton *add = nullptr;
        QPushButton *remove = nullptr;
    };
    QString m_executable;
    QList<Row> m_rows;
};

} // namespace qb
