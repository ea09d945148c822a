#pragma once

#include "mcp/MCPRecords.h"
#include "ui/approvals/MCPRequestCardModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace qb {

class AppLock;
class MCPApprovals;
struct Draft;

// One waiting request of an outside agent: who asks, what would happen and
// why, the facts of a mail it wants to send, and the buttons that answer
// it. Its buttons work only once its draft is loaded and a second has
// passed, so a click meant for something else cannot approve it.
class MCPRequestCard : public QWidget {
    Q_OBJECT
public:
    MCPRequestCard(MCPApprovals *approvals, ApprovalMail mail, MCPRequest request, int position, int count,
                   std::function<void(int)> step, QWidget *parent = nullptr);

    const MCPRequest &request() const { return m_request; }
    // Moves the card to another place in the list without starting it afresh.
    void setPlace(int position, int count, std::function<void(int)> step);
    // Skips the one-second wait (tests and the gallery).
    void makeReady();
    bool isReady() const { return m_ready; }
    QPushButton *primaryButton() const { return m_primary; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void updateButtons();
    void setDraft(std::optional<Draft> draft, std::optional<DraftQuote> quote);
    // Starts the one-second wait before the buttons work, again.
    void waitASecond();
    // The folder's count at the press was more than the card showed: it
    // shows the new count and asks again.
    void recounted(std::optional<qint64> total);

    QPointer<MCPApprovals> m_approvals;
    ApprovalMail m_mail;
    MCPRequest m_request;
    int m_position;
    int m_count;
    std::function<void(int)> m_step;
    std::optional<Draft> *m_draft = nullptr;
    std::optional<DraftQuote> m_quote;
    // A folder's removal waits for its server's count before it can be approved.
    bool m_counted = false;
    std::optional<qint64> m_folderTotal;
    bool m_ready = false;
    int m_waits = 0;
    QString m_recountNote;
    // Something keeps the request from being done now (its account is no longer the AI's).
    bool m_problem = false;
    // Why the request's draft couldn't be made (a file it can't read), said on the card.
    QString m_draftProblem;
    bool m_working = false;
    bool m_expanded = false;
    QVBoxLayout *m_layout = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_turnDown = nullptr;
    // Gathers the store's changes while the card shows, so its texts follow
    // them without a rebuild per message.
    QTimer *m_follow = nullptr;
};

// The floating window that shows the waiting requests one at a time, 400
// points wide and as tall as the card.
class MCPApprovalWindow : public QWidget {
    Q_OBJECT
public:
    MCPApprovalWindow(MCPApprovals *approvals, ApprovalMail mail, QWidget *parent = nullptr);
    MCPRequestCard *card() const { return m_card; }
    void refresh();
    // While `lock` is closed, `cover` (the application's locked view) stands
    // in for the card, so that nothing of the requests shows; the card keeps
    // its state behind it.
    void setLockCover(AppLock *lock, QWidget *cover);
    bool isCovered() const;
    // Shows the waiting request at `index` (kept within the list).
    void showRequest(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dropCard(MCPRequestCard *card);
    void updateCover();
    // As tall as the card, but never past the screen: a taller card scrolls.
    void fitToScreen();

    QPointer<MCPApprovals> m_approvals;
    QPointer<AppLock> m_lock;
    QPointer<QWidget> m_cover;
    ApprovalMail m_mail;
    int m_index = 0;
    QString m_shownID;
    MCPRequestCard *m_card = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace qb
