#include "mail/text/ConversationSubject.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>

namespace qb {

namespace {

QString strip(const QString &subject)
{
    // Reply and forward words of the mail programs of many languages, an
    // optional count in brackets, then a colon (also the full-width one).
    static const QRegularExpression prefix(
        QStringLiteral("^\\s*(?:re|fw|fwd|aw|wg|sv|vs|vl|rif|r|tr|enc|res|rv|ref|antw|doorst|odp|pd|ynt|ilt|İlt|"
                       "fs|vb|bls|trs|atb|πρθ|απ|σχετ|отв|пер|השב|הועבר|رد|توجيه|回复|回覆|答复|转发|轉寄|"
                       "返信|転送|회신|답장|전달)"
                       "\\s*(?:\\[\\d+\\]|\\(\\d+\\))?\\s*[:：]"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString s = subject;
    while (true) {
        const auto m = prefix.match(s);
        if (!m.hasMatch())
            break;
        s = s.mid(m.capturedEnd());
    }
    return s.trimmed().toLower();
}

} // namespace

QString normalizedSubject(const QString &subject)
{
    static QMutex mutex;
    static QHash<QString, QString> memo;
    {
        QMutexLocker lock(&mutex);
        if (const auto it = memo.constFind(subject); it != memo.constEnd())
            return *it;
    }
    QString out = strip(subject);
    QMutexLocker lock(&mutex);
    if (memo.size() > 20000)
        memo.clear();
    memo.insert(subject, out);
    return out;
}

} // namespace qb
