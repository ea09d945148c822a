#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

// Log categories, one per area; messages start with the area's lower-case
// prefix ("gmail: ", "cache: "). Personal data goes through qb::priv() and
// secrets never reach the log at all.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcSurface)
Q_DECLARE_LOGGING_CATEGORY(lcMail)
Q_DECLARE_LOGGING_CATEGORY(lcCache)
Q_DECLARE_LOGGING_CATEGORY(lcAI)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcMCP)
Q_DECLARE_LOGGING_CATEGORY(lcCalendar)
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)

namespace qb {

// Personal data (addresses, subjects, folder names) in a log line. Written as
// "<private>" unless QUILLBOX_LOG_PRIVATE=1 is set for a developer's own run.
struct Private {
    QString text;
};
inline Private priv(const QString &text) { return Private{text}; }
bool logsPrivateData();

// Removes what looks like credentials from text bound for the log: IMAP
// LOGIN arguments, AUTHENTICATE payloads, authorization and cookie headers,
// fields named like secrets (form, JSON or "name: value"), passwords in URLs.
QString redactSecrets(const QString &text);

// Installs the message pattern and default category filters.
void installLogging();

} // namespace qb

QDebug operator<<(QDebug debug, const qb::Private &value);
