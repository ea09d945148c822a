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
    // An IMAP astring: a quoted string (which may hold spaces) or an atom. A
    // literal's text follows on later lines: everything after it goes.
    static const QString astring = QStringLiteral(R"((?:"(?:[^"\\]|\\.)*"?|\S+))");
    static const QString literal = QStringLiteral(R"(\{\d+\+?\}[\s\S]*)");
    struct Rule {
        QRegularExpression pattern;
        QString replacement;
    };
    static const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const Rule rules[] = {
        // tag LOGIN user password
        {QRegularExpression(QStringLiteral(R"((\bLOGIN\s+)(?:)") + literal + QLatin1Char('|') + astring
                                + QStringLiteral(R"(\s+(?:)") + literal + QLatin1Char('|') + astring + QStringLiteral("))"),
                            ci),
         QStringLiteral("\\1<redacted>")},
        // tag AUTHENTICATE mech initial-response, and SMTP AUTH
        {QRegularExpression(QStringLiteral(R"((\bAUTH(?:ENTICATE)?\s+\S+)\s+\S+)"), ci), QStringLiteral("\\1 <redacted>")},
        // HTTP credentials of any scheme (Bearer, Basic, token ...)
        {QRegularExpression(QStringLiteral(R"((\b(?:Proxy-)?Authorization\s*:\s*)[^\r\n]+)"), ci),
         QStringLiteral("\\1<redacted>")},
        {QRegularExpression(QStringLiteral(R"((\b(?:Bearer|Basic)\s+)[A-Za-z0-9._~+/=-]+)"), ci),
         QStringLiteral("\\1<redacted>")},
        // API-key headers
        {QRegularExpression(QStringLiteral(R"((\b(?:x-api-key|api-key|x-goog-api-key)\s*:\s*)\S+)"), ci),
         QStringLiteral("\\1<redacted>")},
        // Form, query and JSON fields
        {QRegularExpression(QStringLiteral(
                                R"((\b(?:access_token|refresh_token|id_token|token|code_verifier|password|passwd|)"
                                R"(client_secret|secret|api_key|apikey|key)=)[^&\s"]+)"),
                            ci),
         QStringLiteral("\\1<redacted>")},
        // An OAuth authorization code, only as a query or form field ("error code=5" stays)
        {QRegularExpression(QStringLiteral(R"(([?&]code=)[^&\s"]+)")), QStringLiteral("\\1<redacted>")},
        {QRegularExpression(QStringLiteral(
                                R"re(("(?:access_token|refresh_token|id_token|password|client_secret|api_key|apiKey|)re"
                                R"re(secret|token)"\s*:\s*)"(?:[^"\\]|\\.)*")re"),
                            ci),
         QStringLiteral("\\1\"<redacted>\"")},
        // Well-known key shapes
        {QRegularExpression(QStringLiteral(R"(\bsk-[A-Za-z0-9_-]{16,})")), QStringLiteral("<redacted>")},
        {QRegularExpression(QStringLiteral(R"(\bAIza[0-9A-Za-z_-]{30,})")), QStringLiteral("<redacted>")},
        // user:password@ in URLs
        {QRegularExpression(QStringLiteral(R"((://[^/\s:@]*:)[^@\s/]+(@))")), QStringLiteral("\\1<redacted>\\2")},
    };
    QString out = text;
    for (const auto &rule : rules)
        out.replace(rule.pattern, rule.replacement);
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
