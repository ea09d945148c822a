#pragma once

#include "mail/model/Mailbox.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace qb {

// The sidebar's two-click mark-all-read question: a double click on a
// markable mailbox asks, one more click on the same row within the window
// confirms, a click anywhere else withdraws the question.
class MarkAllReadPrompt : public QObject {
    Q_OBJECT
public:
    explicit MarkAllReadPrompt(QObject *parent = nullptr);

    const std::optional<Mailbox> &asking() const { return m_asking; }
    const std::optional<Mailbox> &confirming() const { return m_confirming; }
    void setConfirming(std::optional<Mailbox> mailbox);

    // A row's click, after the row selected its mailbox. `canMark`: the
    // setting is on and the mailbox has unread mail to mark.
    void click(const Mailbox &mailbox, int clickCount, bool canMark);

    // How long a question stays.
    void setWindow(int milliseconds) { m_expiry.setInterval(milliseconds); }

signals:
    void askingChanged();
    void confirmingChanged();

private:
    void setAsking(std::optional<Mailbox> mailbox);

    std::optional<Mailbox> m_asking;
    std::optional<Mailbox> m_confirming;
    QTimer m_expiry;
};

} // namespace qb
