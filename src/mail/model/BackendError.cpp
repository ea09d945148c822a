/*
 * Turns mail failures into one Failure record and one line of text for the classifiers. The
 * factories fill a record according to the kind of failure, and render words it both for the base
 * class at construction and for errorText later. Errors of other types go through a shared, locked
 * list of readers, which backendFailureOf asks in order of registration.
 */
#include "mail/model/BackendError.h"

#include "mail/model/MailErrors.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace qb {

namespace {

QString render(const BackendError::Failure &f)
{
    using K = BackendError::Kind;
    // Appends the detail only if there is one, so no line ends in a dangling colon.
    const auto withDetail = [&](const QString &head) {
        return f.detail.isEmpty() ? head : head + QStringLiteral(": ") + f.detail;
    };
    // There is no default label, so compilers that check enum switches can point out a kind
    // without a text.
    switch (f.kind) {
    case K::commandTimedOut: return withDetail(QStringLiteral("Response timeout"));
    case K::undecodableAnswer: return withDetail(QStringLiteral("IMAP response decoder error"));
    case K::oversizeAnswer: return withDetail(QStringLiteral("IMAP response too large"));
    case K::loginFailed: return QStringLiteral("Login failed: ") + f.serverText;
    case K::authenticationFailed: return QStringLiteral("Authentication failed: ") + f.serverText;
    case K::commandFailed: {
        QString text = f.serverText;
        // The code is put back in brackets unless the server text already opens with one, so it
        // isn't shown twice. Status "NO", code "TRYCREATE" and text "No mailbox" give
        // "no([TRYCREATE] No mailbox)".
        if (!f.responseCode.isEmpty() && !text.trimmed().startsWith(QLatin1Char('[')))
            text = QLatin1Char('[') + f.responseCode + QStringLiteral("] ") + text;
        // Any status other than BAD, even an empty one, is rendered as "no(".
        return (f.status.compare(QLatin1String("BAD"), Qt::CaseInsensitive) == 0 ? QStringLiteral("bad(")
                                                                                 : QStringLiteral("no("))
            + text + QLatin1Char(')');
    }
    case K::notSupported: return withDetail(QStringLiteral("Not supported by the server"));
    case K::connection:
        // Qt's description replaces the whole line, detail included; the fixed wording is used
        // only when it is empty.
        return f.systemDescription.isEmpty() ? withDetail(QStringLiteral("Connection failed")) : f.systemDescription;
    case K::certificateUntrusted: return withDetail(QStringLiteral("Certificate verify failed"));
    case K::notTls: return withDetail(QStringLiteral("The server did not answer with TLS"));
    case K::notConnected: return QStringLiteral("Authenticated but not connected");
    case K::smtpSignInRefused:
    case K::smtpRecipientRefused:
    case K::smtpMessageRefused: {
        // Empty parts are left out with their space, so a reply without an enhanced status reads
        // "550 User unknown".
        QString line = QString::number(f.replyCode);
        if (!f.enhancedStatus.isEmpty())
            line += QLatin1Char(' ') + f.enhancedStatus;
        if (!f.serverText.isEmpty())
            line += QLatin1Char(' ') + f.serverText;
        return line;
    }
    }
    return f.detail;
}

} // namespace

// No sentence of its own: the classifiers word it (describeMailError).
BackendError::BackendError(Failure failure) : Error(QString(), render(failure)), m_failure(std::move(failure)) {}

BackendError::~BackendError() = default;

QString BackendError::errorText() const { return render(m_failure); }

QString BackendError::userMessage() const { return describeMailError(*this); }

BackendError BackendError::commandFailed(const QString &status, const QString &serverText, const QString &responseCode)
{
    Failure f;
    f.kind = Kind::commandFailed;
    f.status = status;
    f.serverText = serverText;
    f.responseCode = responseCode;
    return BackendError(std::move(f));
}

// Leaves networkError unset; network() does the reverse, so a record made here carries just one of
// the two Qt codes.
BackendError BackendError::socket(QAbstractSocket::SocketError error, const QString &description)
{
    Failure f;
    f.kind = Kind::connection;
    f.socketError = error;
    f.systemDescription = description;
    return BackendError(std::move(f));
}

BackendError BackendError::network(QNetworkReply::NetworkError error, const QString &description)
{
    Failure f;
    f.kind = Kind::connection;
    f.networkError = error;
    f.systemDescription = description;
    return BackendError(std::move(f));
}

// The kind is taken as given, but render shows the reply code and enhanced status only for the
// three SMTP kinds.
BackendError BackendError::smtp(Kind kind, int replyCode, const QString &enhancedStatus, const QString &serverText)
{
    Failure f;
    f.kind = kind;
    f.replyCode = replyCode;
    f.enhancedStatus = enhancedStatus;
    f.serverText = serverText;
    return BackendError(std::move(f));
}

namespace {

// Readers are only ever added. The lock lets lookups run side by side while a registration waits
// for them to finish.
struct Readers {
    std::shared_mutex lock;
    std::vector<BackendFailureReader> list;
};

Readers &readers()
{
    // Built on first use, so a registration during static initialization finds the list ready.
    static Readers r;
    return r;
}

} // namespace

void registerBackendFailureReader(BackendFailureReader reader)
{
    auto &r = readers();
    std::unique_lock locker(r.lock);
    r.list.push_back(std::move(reader));
}

std::optional<BackendError::Failure> backendFailureOf(const std::exception &error)
{
    // A BackendError carries its own record, so it needs neither the lock nor a reader.
    if (const auto *b = dynamic_cast<const BackendError *>(&error))
        return b->failure();
    auto &r = readers();
    // Held while the readers run, so a reader must not register another one: that would wait for
    // this very lock.
    std::shared_lock locker(r.lock);
    for (const auto &reader : r.list)
        if (auto failure = reader(error))
            return failure;
    return std::nullopt;
}

QString renderBackendFailure(const BackendError::Failure &failure) { return render(failure); }

// The server text reaches the rendered line only for the login, authentication, command and SMTP
// kinds; notConnected, for one, has a fixed text.
BackendError BackendError::simple(Kind kind, const QString &serverText)
{
    Failure f;
    f.kind = kind;
    f.serverText = serverText;
    return BackendError(std::move(f));
}

} // namespace qb
