#include "platform/base/Logging.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcApp, "quillbox.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSurface, "quillbox.surface", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMail, "quillbox.mail", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCache, "quillbox.cache", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAI, "quillbox.ai", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "quillbox.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMCP, "quillbox.mcp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCalendar, "quillbox.calendar", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNetwork, "quillbox.network", QtInfoMsg)

namespace qb {

bool logsPrivateData()
{
    static const bool on = qEnvironmentVariableIntValue("QUILLBOX_LOG_PRIVATE") == 1;
    return on;
}

QString redactSecrets(const QString &text)
{
    static const QRegularExpression patterns[] = {
        // tag LOGIN user password
        QRegularExpression(QStringLiteral(R"((\bLOGIN\s+)\S+\s+\S+)"), QRegularExpression::CaseInsensitiveOption),
        // tag AUTHENTICATE mech initial-response, and SMTP AUTH
        QRegularExpression(QStringLiteral(R"((\bAUTH(?:ENTICATE)?\s+\S+)\s+\S+)"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"((\bBearer\s+)[A-Za-z0-9._~+/=-]+)"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"((\b(?:access_token|refresh_token|password|client_secret|api_key|key)=)[^&\s]+)"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"((://[^/\s:@]+:)[^@\s/]+(@))")),
    };
    QString out = text;
    out.replace(patterns[0], QStringLiteral("\\1<redacted>"));
    out.replace(patterns[1], QStringLiteral("\\1 <redacted>"));
    out.replace(patterns[2], QStringLiteral("\\1<redacted>"));
    out.replace(patterns[3], QStringLiteral("\\1<redacted>"));
    out.replace(patterns[4], QStringLiteral("\\1<redacted>\\2"));
    return out;
}

void installLogging()
{
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{if-category}%{category} %{endif}%{type}: %{message}"));
}

} // namespace qb

QDebug operator<<(QDebug debug, const qb::Private &value)
{
    QDebugStateSaver saver(debug);
    if (qb::logsPrivateData())
        debug.noquote() << value.text;
    else
        debug.noquote() << "<private>";
    return debug;
}
