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
    // Names of fields that hold secrets, in any style: access_token,
    // accessToken, app-password, x-api-key, client_secret ...
    static const QString secretWord = QStringLiteral(R"((?:token|password|passwd|secret|api[-_]?key|code[-_]?verifier))");
    static const QString secretName = QStringLiteral(R"((?<![A-Za-z0-9_-])[A-Za-z0-9_-]*?)") + secretWord;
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
        // Cookies carry sessions.
        {QRegularExpression(QStringLiteral(R"((\b(?:Set-)?Cookie\s*:\s*)[^\r\n]+)"), ci), QStringLiteral("\\1<redacted>")},
        // Named secrets as form or query fields, JSON members and "name: value" pairs
        {QRegularExpression(QStringLiteral(R"(()") + secretName + QStringLiteral(R"(=)[^&\s"]+)"), ci),
         QStringLiteral("\\1<redacted>")},
        {QRegularExpression(QStringLiteral(R"(((?<![A-Za-z0-9_-])key=)[^&\s"]+)"), ci), QStringLiteral("\\1<redacted>")},
        // An OAuth authorization code, only as a query or form field ("error code=5" stays)
        {QRegularExpression(QStringLiteral(R"(([?&]code=)[^&\s"]+)")), QStringLiteral("\\1<redacted>")},
        {QRegularExpression(QStringLiteral(R"re(("[A-Za-z0-9_-]*?)re") + secretWord
                                + QStringLiteral(R"re("\s*:\s*)(?:"(?:[^"\\]|\\.)*"|[^\s,}\]]+))re"),
                            ci),
         QStringLiteral("\\1\"<redacted>\"")},
        {QRegularExpression(QStringLiteral(R"(()") + secretName + QStringLiteral(R"(\s*:\s*)(?:"(?:[^"\\]|\\.)*"?|[^\s,;]+))"),
                            ci),
         QStringLiteral("\\1<redacted>")},
        // Well-known key shapes
        {QRegularExpression(QStringLiteral(R"(\bsk-[A-Za-z0-9_-]{16,})")), QStringLiteral("<redacted>")},
        {QRegularExpression(QStringLiteral(R"(\bAIza[0-9A-Za-z_-]{30,})")), QStringLiteral("<redacted>")},
        // user:password@host in URLs. The password may hold "/" and "@" that
        // should have been escaped, so it runs to the last "@" before a host;
        // a port ("host:993/") is no password.
        {QRegularExpression(QStringLiteral(R"((://[^/\s:]*:)(?!\d*(?:[/?#]|\s|$))\S*(@)(?=[A-Za-z0-9.\[\]-]+(?::\d+)?(?:[/?#]|\s|$)))")),
         QStringLiteral("\\1<redacted>\\2")},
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
