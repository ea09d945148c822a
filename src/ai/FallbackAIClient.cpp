/*
 * Answers an AI request from a preferred client and turns to a second one when the first ends
 * without having passed on a piece. The rest works out which language a text is in and which
 * languages it names, so that a caller can judge whether the answer stays in the request's
 * language. stream does not run those checks itself; it goes by request.suitsOnDevice. Texts and
 * language names pass through the same folding, and tags through the same base code, because they
 * are compared with each other.
 */
#include "ai/FallbackAIClient.h"

#include "mail/text/TranslationEngine.h"
#include "mail/text/TranslationLanguages.h"
#include "platform/base/Logging.h"

#include <QLocale>

namespace qb {

namespace {

// Everything is taken by value, since the coroutine runs on after stream has returned.
QCoro::Task<void> runFallback(AIClientPtr primary, AIClientPtr fallback, AIRequest request, AIStreamSink sink)
{
    if (request.suitsOnDevice && primary) {
        // The primary's end is not passed to the sink by this relay but decided below, because an
        // early failure must stay hidden while the fallback can still answer.
        const RelayResult first = co_await relay(primary->stream(request), sink, false);
        if (first.cancelled || sink.isCancelled())
            co_return;
        // Once a piece is out, the answer belongs to the primary: its error is reported, and the
        // fallback is not asked.
        if (first.yielded) {
            if (first.error)
                sink.fail(*first.error);
            else
                sink.finish();
            co_return;
        }
        // An answer that ended with neither a piece nor an error also goes on to the fallback,
        // just without a log line.
        if (first.error) {
            // A server's message may echo the request, so it counts as personal.
            if (first.error->kind == AIError::Kind::server)
                qCInfo(lcAI).noquote() << "ai: On-device AI could not answer, asking the next:" << priv(first.error->description());
            else
                qCInfo(lcAI).noquote() << "ai: On-device AI could not answer, asking the next:" << first.error->description();
        }
    }
    // Last resort: there is no further client, so this relay carries its own ending to the sink.
    co_await relay(fallback->stream(request), sink, true);
}

} // namespace

AIStream FallbackAIClient::stream(const AIRequest &request) const
{
    auto [stream, sink] = AIStream::create();
    runFallback(m_primary, m_fallback, request, sink);
    return std::move(stream);
}

// Cuts at the first "-" or "_" and lowers the case: "pt_BR" gives "pt", and "nb-NO" gives "nb" and
// then "no". A tag without a separator is kept whole, and an empty one stays empty.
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

// Holds base codes, so a tag has to go through baseLanguageCode before it is looked up; Norwegian
// is here as "no".
const QSet<QString> &onDeviceLanguages()
{
    static const QSet<QString> codes{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("it"),
                                     QStringLiteral("pt"), QStringLiteral("es"), QStringLiteral("ja"), QStringLiteral("ko"),
                                     QStringLiteral("zh"), QStringLiteral("da"), QStringLiteral("nl"), QStringLiteral("no"),
                                     QStringLiteral("sv"), QStringLiteral("tr"), QStringLiteral("vi")};
    return codes;
}

// Compatibility decomposition splits a letter from its marks, the marks are dropped, and case is
// folded last: "Français" becomes "francais" and "İngilizce" becomes "ingilizce". Both sides of a
// comparison must be folded.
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

// The base codes of the user's languages, with English and Turkish.
QStringList displayLanguages()
{
    QStringList codes;
    // Regional variants collapse into one entry: "en-US" and "en-GB" add "en" once.
    for (const QString &tag : QLocale::system().uiLanguages())
        if (const QString code = baseLanguageCode(tag); !code.isEmpty() && !codes.contains(code))
            codes.append(code);
    for (const QString &code : {QStringLiteral("en"), QStringLiteral("tr")})
        if (!codes.contains(code))
            codes.append(code);
    return codes;
}

// Every language by its name in the user's languages, in English, in
// Turkish and in itself ("german", "deutsch", "almanca"); names shorter than
// four letters would be found inside too many words.
const QList<QPair<QString, QString>> &languageNameTable()
{
    // Built at the first call and kept, so a change of the system languages afterwards does not
    // reach it.
    static const QList<QPair<QString, QString>> table = [] {
        QList<QPair<QString, QString>> rows;
        const QStringList displays = displayLanguages();
        for (const QString &code : namedLanguageCodes()) {
            QStringList in = displays;
            if (!in.contains(code))
                in.append(code);
            for (const QString &display : std::as_const(in)) {
                const auto name = languageName(code, display);
                if (!name)
                    continue;
                const QPair<QString, QString> row{code, foldedText(*name)};
                // The length is measured after folding, as that is the form searched for. The same
                // name may come from two display languages, and the row is then kept once.
                if (row.second.size() >= 4 && !rows.contains(row))
                    rows.append(row);
            }
        }
        return rows;
    }();
    return table;
}

// Gives nothing when the guess is weak, which callers must treat as unknown and not as a mismatch.
// The first 2000 characters are enough for a guess, and a probability of exactly 0.4 still counts.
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

std::optional<QString> languageName(const QString &code, const QString &display)
{
    const QString name = TranslationLanguages::name(Language::fromIdentifier(code), QLocale(display));
    // A name equal to the code is no real name, and as a search word it would be misleading.
    if (name.isEmpty() || name.compare(code, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return name;
}

QSet<QString> namedLanguages(const QString &text)
{
    QSet<QString> codes;
    const QString folded = foldedText(text);
    if (folded.isEmpty())
        return codes;
    // Plain substring search, so inflected and compound forms count too: "germany" does not
    // contain "german" by accident but still marks "de".
    for (const auto &[code, name] : languageNameTable())
        if (folded.contains(name))
            codes.insert(code);
    return codes;
}

// Named languages decide first, and detection of the answered mail matters only when none is
// named. Unknown languages are treated differently in the two cases: they give false when a
// language is named and true otherwise.
bool answersInRequestLanguage(const QString &request, const QString &instructions, const std::optional<QString> &answered,
                              const LanguageRecognizer *recognizer)
{
    const Cld2LanguageRecognizer cld2;
    const LanguageRecognizer &recognize = recognizer ? *recognizer : cld2;
    const auto requestLanguage = detectedLanguage(request, recognize);
    const QSet<QString> named = namedLanguages(instructions) | namedLanguages(request);
    // A German request that says "in German" passes; one that says "in French", or names both,
    // does not.
    if (!named.isEmpty())
        return requestLanguage && named.size() == 1 && named.contains(*requestLanguage);
    if (!answered || !requestLanguage)
        return true;
    const auto answeredLanguage = detectedLanguage(*answered, recognize);
    // An answered mail whose language cannot be told does not stand in the way.
    return !answeredLanguage || *answeredLanguage == *requestLanguage;
}

} // namespace qb
