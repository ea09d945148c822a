#include "ai/FallbackAIClient.h"

#include "mail/text/TranslationEngine.h"
#include "platform/base/Logging.h"

#include <QLocale>

namespace qb {

namespace {

QCoro::Task<void> runFallback(AIClientPtr primary, AIClientPtr fallback, AIRequest request, AIStreamSink sink)
{
    if (request.suitsOnDevice && primary) {
        const RelayResult first = co_await relay(primary->stream(request), sink, false);
        if (first.cancelled || sink.isCancelled())
            co_return;
        if (first.yielded) {
            if (first.error)
                sink.fail(*first.error);
            else
                sink.finish();
            co_return;
        }
        if (first.error) {
            // A server's message may echo the request, so it counts as personal.
            if (first.error->kind == AIError::Kind::server)
                qCInfo(lcAI).noquote() << "ai: On-device AI could not answer, asking the next:" << priv(first.error->description());
            else
                qCInfo(lcAI).noquote() << "ai: On-device AI could not answer, asking the next:" << first.error->description();
        }
    }
    co_await relay(fallback->stream(request), sink, true);
}

} // namespace

AIStream FallbackAIClient::stream(const AIRequest &request) const
{
    auto [stream, sink] = AIStream::create();
    runFallback(m_primary, m_fallback, request, sink);
    return std::move(stream);
}

QString baseLanguageCode(const QString &tag)
{
    qsizetype cut = tag.size();
    for (qsizetype i = 0; i < tag.size(); ++i)
        if (tag.at(i) == u'-' || tag.at(i) == u'_') {
            cut = i;
            break;
        }
    QString code = tag.left(cut).toLower();
    if (code == QLatin1String("nb") || code == QLatin1String("nn"))
        code = QStringLiteral("no");
    return code;
}

const QSet<QString> &onDeviceLanguages()
{
    static const QSet<QString> codes{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("it"),
                                     QStringLiteral("pt"), QStringLiteral("es"), QStringLiteral("ja"), QStringLiteral("ko"),
                                     QStringLiteral("zh"), QStringLiteral("da"), QStringLiteral("nl"), QStringLiteral("no"),
                                     QStringLiteral("sv"), QStringLiteral("tr"), QStringLiteral("vi")};
    return codes;
}

QString foldedText(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
            && c.category() != QChar::Mark_SpacingCombining)
            folded += c;
    return folded.toCaseFolded();
}

namespace {

const QStringList &namedLanguageCodes()
{
    static const QStringList codes{"en", "tr", "de", "fr", "es", "it", "pt", "nl", "sv", "da",
                                   "no", "fi", "pl", "cs", "ru", "uk", "ar", "he", "hi", "ja",
                                   "ko", "zh", "vi", "th", "id", "el", "hu", "ro", "az"};
    return codes;
}

// Qt knows each language's name in English and in the language itself; the
// names in other languages the platform offers elsewhere are not at hand.
const QList<QPair<QString, QString>> &languageNameTable()
{
    static const QList<QPair<QString, QString>> table = [] {
        QList<QPair<QString, QString>> rows;
        auto add = [&rows](const QString &code, const QString &name) {
            const QString folded = foldedText(name);
            const QPair<QString, QString> row{code, folded};
            if (folded.size() >= 4 && !rows.contains(row))
                rows.append(row);
        };
        for (const QString &code : namedLanguageCodes()) {
            const QLocale locale(code == QLatin1String("no") ? QStringLiteral("nb") : code);
            add(code, QLocale::languageToString(locale.language()));
            add(code, locale.nativeLanguageName());
        }
        return rows;
    }();
    return table;
}

std::optional<QString> detectedLanguage(const QString &text, const LanguageRecognizer &recognizer)
{
    if (text.isEmpty())
        return std::nullopt;
    const auto guess = recognizer.dominantLanguage(text.left(2000));
    if (!guess || guess->probability < 0.4 || guess->language.languageCode.isEmpty())
        return std::nullopt;
    return baseLanguageCode(guess->language.languageCode);
}

} // namespace

QSet<QString> namedLanguages(const QString &text)
{
    QSet<QString> codes;
    const QString folded = foldedText(text);
    if (folded.isEmpty())
        return codes;
    for (const auto &[code, name] : languageNameTable())
        if (folded.contains(name))
            codes.insert(code);
    return codes;
}

bool answersInRequestLanguage(const QString &request, const QString &instructions, const std::optional<QString> &answered,
                              const LanguageRecognizer *recognizer)
{
    const LanguageRecognizer &recognize = recognizer ? *recognizer : LanguageRecognizer::shipped();
    const auto requestLanguage = detectedLanguage(request, recognize);
    const QSet<QString> named = namedLanguages(instructions) | namedLanguages(request);
    if (!named.isEmpty())
        return requestLanguage && named.size() == 1 && named.contains(*requestLanguage);
    if (!answered || !requestLanguage)
        return true;
    const auto answeredLanguage = detectedLanguage(*answered, recognize);
    return !answeredLanguage || *answeredLanguage == *requestLanguage;
}

} // namespace qb
