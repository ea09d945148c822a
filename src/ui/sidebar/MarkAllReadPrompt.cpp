/*
 * Turns row clicks into a mailbox being asked about and then one being confirmed, signalling only
 * when either value changes.
 */
#include "ui/sidebar/MarkAllReadPrompt.h"

namespace qb {

MarkAllReadPrompt::MarkAllReadPrompt(QObject *parent) : QObject(parent)
{
    m_expiry.setSingleShot(true);
    m_expiry.setInterval(4000);
    connect(&m_expiry, &QTimer::timeout, this, [this] { setAsking(std::nullopt); });
}

void MarkAllReadPrompt::setAsking(std::optional<Mailbox> mailbox)
{
    if (m_asking == mailbox)
        return;
    m_asking = std::move(mailbox);
    emit askingChanged();
}

void MarkAllReadPrompt::setConfirming(std::optional<Mailbox> mailbox)
{
    if (m_confirming == mailbox)
        return;
    m_confirming = std::move(mailbox);
    emit confirmingChanged();
}

void MarkAllReadPrompt::click(const Mailbox &mailbox, int clickCount, bool canMark)
{
    m_expiry.stop();
    if (m_asking && *m_asking == mailbox) {
        setAsking(std::nullopt);
        // The question is already withdrawn here, so a mailbox that can no longer be marked ends
        // it without confirming.
        if (canMark)
            setConfirming(mailbox);
        return;
    }
    setAsking(std::nullopt);
    // On a row not being asked about, a count of 1 or 3 only withdraws the old question.
    if (clickCount == 2 && canMark) {
        setAsking(mailbox);
        m_expiry.start();
    }
}

} // namespace qb
