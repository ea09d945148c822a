#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qb {

class MCPAccess;

// What AI apps did, newest first: the 60 newest entries of the log, each
// what was done (two lines at most) over the app and the time, "Nothing
// yet." for an empty log, and "Clear" only when there is something to clear.
class MCPLogList : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownEntries = 60;

    explicit MCPLogList(MCPAccess *access, QWidget *parent = nullptr);

    // The entries shown, one "what · app · time" a line.
    QString text() const;
    int shownCount() const { return m_shown; }
    QLabel *emptyNote() const { return m_empty; }
    QPushButton *clearButton() const { return m_clear; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    QPointer<MCPAccess> m_access;
    QVBoxLayout *m_rows;
    QLabel *m_empty;
    QPushButton *m_clear;
    QStringList m_lines;
    int m_shown = 0;
};

} // namespace qb
