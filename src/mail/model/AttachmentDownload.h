#pragma once

#include <QByteArray>
#include <functional>
#include <optional>
#include <vector>

namespace qb {

// Follows the download of one attachment; confined to the main thread. The
// back-end raises `received` as data arrives and the views watch it.
class AttachmentDownload {
public:
    explicit AttachmentDownload(std::optional<qint64> expected = std::nullopt) : m_expected(expected) {}

    std::optional<qint64> expected() const { return m_expected; }
    qint64 received() const { return m_received; }
    const QByteArray &bytes() const { return m_bytes; }

    void setReceived(qint64 received)
    {
        if (received == m_received)
            return;
        m_received = received;
        for (const auto &observer : m_observers)
            observer(received);
    }
    void setBytes(QByteArray bytes) { m_bytes = std::move(bytes); }
    // Called with the new count each time `received` changes.
    void observeReceived(std::function<void(qint64)> observer) { m_observers.push_back(std::move(observer)); }

private:
    std::optional<qint64> m_expected;
    qint64 m_received = 0;
    QByteArray m_bytes;
    std::vector<std::function<void(qint64)>> m_observers;
};

} // namespace qb
