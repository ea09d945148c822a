#include "mail/text/ApertiumTranslationEngine.h"

#include "mail/text/TranslationLanguages.h"
#include "platform/base/Logging.h"
#include "platform/translation/ApertiumTranslator.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>
#include <optional>

namespace qb {

namespace {

// A language as the pairs tell languages apart: its code and script, with
// likely subtags filled in ("sr" writes Cyrillic, "sr-Latn" Latin, "en-US"
// is English), the region left aside.
QString pairKey(const Language &language)
{
    const Language full = Language::fromIdentifier(language.maximalIdentifier());
    return full.languageCode + u'-' + full.script;
}

const QString &englishKey()
{
    static const QString key = pairKey(Language{QStringLiteral("en"), {}, {}});
    return key;
}

// The first letter of `s`, if it has one.
std::optional<char32_t> firstLetter(const QString &s)
{
    for (qsizetype i = 0; i < s.size();) {
        const bool pair = s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
        const char32_t point = pair ? QChar::surrogateToUcs4(s[i], s[i + 1]) : char32_t(s[i].unicode());
        if (QChar::isLetter(point))
            return point;
        i += pair ? 2 : 1;
    }
    return std::nullopt;
}

// Apertium starts every piece it is handed as a sentence, with a capital,
// and a page's text comes in pieces (a bold word, a link, the words after
// it). A piece that began in small letters goes behind a comma, which
// starts no sentence, so its words keep their own case ("Tuesday" keeps
// its capital, "in all the books" gets none); the comma comes off again.
bool continuesASentence(const QString &piece)
{
    const auto first = firstLetter(piece);
    return first && QChar::isLower(*first);
}

const QString &continuation()
{
    static const QString mark = QStringLiteral(", ");
    return mark;
}

QString withoutContinuation(QString translated)
{
    if (translated.startsWith(continuation()))
        translated.remove(0, continuation().size());
    else if (translated.startsWith(u','))
        translated.remove(0, 1);
    return translated;
}

// A batch that fails with `text` once its caller has connected to it.
std::shared_ptr<TranslationBatch> failingBatch(const QString &text)
{
    auto batch = std::make_shared<TranslationBatch>();
    std::weak_ptr<TranslationBatch> weak = batch;
    QTimer::singleShot(0, batch.get(), [weak, text] {
        if (auto b = weak.lock())
            emit b->failed(text);
    });
    return batch;
}

class ApertiumSession : public TranslationSession {
public:
    ApertiumSession(const ApertiumTranslationEngine &engine, ApertiumTranslator &translator,
                    TranslationConfiguration configuration)
        : m_engine(engine), m_translator(translator), m_configuration(std::move(configuration))
    {
    }

    std::shared_ptr<TranslationBatch> translate(const QList<TranslationRequest> &requests) override
    {
        if (!m_configuration.source)
            return failingBatch(ApertiumTranslationEngine::unknownSourceText());
        const Language source = *m_configuration.source;
        const Language target = m_configuration.target;
        const QList<ApertiumMode> route = m_engine.route(source, target);
        if (route.isEmpty())
            return failingBatch(ApertiumTranslationEngine::unavailableText(source, target));
        QStringList names, texts;
        for (const ApertiumMode &mode : route)
            names.append(mode.name);
        QList<bool> continued;
        for (const TranslationRequest &r : requests) {
            continued.append(continuesASentence(r.sourceText));
            texts.append(continued.last() ? continuation() + r.sourceText : r.sourceText);
        }
        qCInfo(lcMail).noquote() << "translation: apertium" << names.join(QStringLiteral(" | "));

        auto batch = std::make_shared<TranslationBatch>();
        std::shared_ptr<ApertiumJob> job = m_translator.translate(route, texts);
        TranslationBatch *raw = batch.get();
        QStringList identifiers;
        for (const TranslationRequest &r : requests)
            identifiers.append(r.clientIdentifier);
        QObject::connect(job.get(), &ApertiumJob::answered, raw, [raw, identifiers, continued](int index, const QString &text) {
            emit raw->answered(
                TranslationResponse{continued.value(index) ? withoutContinuation(text) : text, identifiers.value(index)});
        });
        QObject::connect(job.get(), &ApertiumJob::finished, raw, [raw] { emit raw->finished(); });
        QObject::connect(job.get(), &ApertiumJob::failed, raw,
                         [raw](ApertiumJob::Failure failure, const QString &detail, const QString &errorOutput) {
                             qCWarning(lcMail).noquote()
                                 << "translation: apertium stopped:" << detail << priv(errorOutput);
                             emit raw->failed(failure == ApertiumJob::Failure::couldNotStart
                                                  ? QCoreApplication::translate(
                                                        "Localizable", "The translator on this computer couldn't start.")
                                                  : QCoreApplication::translate(
                                                        "Localizable",
                                                        "The translator on this computer stopped before it finished."));
                         });
        // The batch keeps its job: letting go of the batch, or cancelling
        // it, ends the processes.
        batch->whenCancelled = [job] { job->cancel(); };
        return batch;
    }

private:
    const ApertiumTranslationEngine &m_engine;
    ApertiumTranslator &m_translator;
    TranslationConfiguration m_configuration;
};

} // namespace

ApertiumTranslationEngine::ApertiumTranslationEngine(ApertiumTranslator &translator, QList<ApertiumMode> modes)
    : m_translator(translator), m_modes(std::move(modes))
{
    for (const ApertiumMode &mode : std::as_const(m_modes)) {
        Edge edge{mode, {}, {}, {}};
        for (const QString &tag : mode.reads)
            edge.readKeys.append(pairKey(Language::fromIdentifier(tag)));
        const Language written = Language::fromIdentifier(mode.writes);
        edge.writeKey = pairKey(written);
        edge.writeRegion = written.region;
        m_edges.append(edge);
    }
}

bool ApertiumTranslationEngine::isAvailable() const
{
    if (m_translator.programPath().isEmpty())
        return false;
    for (const Edge &e : m_edges)
        if (!e.mode.transliterates)
            return true;
    return false;
}

QCoro::Task<QList<Language>> ApertiumTranslationEngine::supportedLanguages()
{
    QList<Language> out;
    if (!isAvailable())
        co_return out;
    QSet<QString> seen;
    for (const ApertiumMode &mode : std::as_const(m_modes)) {
        if (mode.transliterates || seen.contains(mode.writes))
            continue;
        seen.insert(mode.writes);
        out.append(Language::fromIdentifier(mode.writes));
    }
    co_return out;
}

QList<ApertiumMode> ApertiumTranslationEngine::route(const Language &source, const Language &target) const
{
    const QString from = pairKey(source), to = pairKey(target);
    if (from == to)
        return {};
    // Every way of at most three modes, two of them translating; the best
    // by the fewest modes, then the fewest languages between that are not
    // English, then the target's region, then the modes' names.
    struct Way {
        QList<int> edges;
        int nonEnglish = 0;
        int regionMiss = 0;
        QString names;
    };
    std::optional<Way> best;
    auto better = [](const Way &a, const Way &b) {
        if (a.edges.size() != b.edges.size())
            return a.edges.size() < b.edges.size();
        if (a.nonEnglish != b.nonEnglish)
            return a.nonEnglish < b.nonEnglish;
        if (a.regionMiss != b.regionMiss)
            return a.regionMiss < b.regionMiss;
        return a.names < b.names;
    };
    QList<int> path;
    QStringList visited{from};
    std::function<void(const QString &, int)> walk = [&](const QString &at, int translations) {
        for (int i = 0; i < m_edges.size(); ++i) {
            const Edge &e = m_edges[i];
            if (!e.readKeys.contains(at) || visited.contains(e.writeKey))
                continue;
            const int steps = translations + (e.mode.transliterates ? 0 : 1);
            if (steps > 2)
                continue;
            path.append(i);
            if (e.writeKey == to) {
                Way way{path, 0, 0, {}};
                for (int k = 0; k + 1 < path.size(); ++k)
                    if (m_edges[path[k]].writeKey != englishKey() && !m_edges[path[k]].mode.transliterates)
                        ++way.nonEnglish;
                // A region asked for is met by its own spelling; none asked
                // for, by the mode that names none.
                way.regionMiss = e.writeRegion == target.region ? 0 : 1;
                for (int k : std::as_const(path))
                    way.names += m_edges[k].mode.name + u' ';
                if (!best || better(way, *best))
                    best = way;
            } else if (path.size() < 3) {
                visited.append(e.writeKey);
                walk(e.writeKey, steps);
                visited.removeLast();
            }
            path.removeLast();
        }
    };
    walk(from, 0);
    QList<ApertiumMode> out;
    if (best)
        for (int i : std::as_const(best->edges))
            out.append(m_edges[i].mode);
    return out;
}

bool ApertiumTranslationEngine::reaches(const Language &source, const Language &target) const
{
    return !route(source, target).isEmpty();
}

std::shared_ptr<TranslationSession> ApertiumTranslationEngine::session(const TranslationConfiguration &configuration)
{
    return std::make_shared<ApertiumSession>(*this, m_translator, configuration);
}

QString ApertiumTranslationEngine::unavailableText(const Language &source, const Language &target)
{
    return TranslationLanguages::unavailableText(source, target);
}

QString ApertiumTranslationEngine::unknownSourceText()
{
    return QCoreApplication::translate("Localizable",
                                       "This message's language wasn't recognized, so it can't be translated here.");
}

} // namespace qb
