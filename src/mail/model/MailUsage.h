#pragma once

#include "platform/base/Date.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <map>
#include <optional>

namespace qb {

// The command, byte and fresh-connection counters of one IMAP session, read
// into error reports. Shared: every holder sees the same counters; safe to
// count from the session's thread and the main thread at once.
class MailUsage {
public:
    MailUsage();

    // Adds `amount` to the counter; an operation's name ("body(uid:in:)")
    // also becomes the last thing asked.
    void count(const QString &name, qint64 amount = 1);
    // The report entries: "asked_<name>" for the twelve busiest counters and
    // every fresh-connection and limit counter, "asked_in_all", "asked_minutes".
    std::map<QString, qint64> snapshot() const;
    std::optional<QString> lastAsked() const;
    Date since() const { return m_since; }

private:
    mutable QMutex m_lock;
    std::map<QString, qint64> m_counts;
    const Date m_since;
    std::optional<QString> m_lastAsked;
};

} // namespace qb
