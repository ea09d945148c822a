#pragma once

#include "mail/text/Language.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qb {

class ApertiumTranslator;

// What a translation session is set up for. A new version (invalidate())
// asks for a new session even when the languages stay.
struct TranslationConfiguration {
    std::optional<Language> source;
    Language target;
    int version = 0;
    void invalidate() { ++version; }
    friend bool operator==(const TranslationConfiguration &, const TranslationConfiguration &) = default;
};

struct TranslationRequest {
    QString sourceText;
    QString clientIdentifier;
};

struct TranslationResponse {
    QString targetText;
    std::optional<QString> clientIdentifier;
};

// One batch under way: its answers, then its end or its failure.
class TranslationBatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Stops the engine's work for it: nothing more is answered. The
    // engine installs what that takes; cancelling twice does nothing.
    std::function<void()> whenCancelled;
    void cancel()
    {
        if (auto stop = std::exchange(whenCancelled, {}))
            stop();
    }
signals:
    void answered(const qb::TranslationResponse &response);
    void finished();
    void failed(const QString &description);
};

class TranslationSession {
public:
    virtual ~TranslationSession() = default;
    // Starts translating all requests as one batch; the answers arrive on
    // the thread that called, in the engine's order.
    virtual std::shared_ptr<TranslationBatch> translate(const QList<TranslationRequest> &requests) = 0;
};

// The translator behind message translation. The program's engine is
// Apertium's, when it is installed with a language pair; without it the
// engine says there is none, and what offers translation asks
// isAvailable() and hides itself.
class TranslationEngine {
public:
    virtual ~TranslationEngine() = default;
    virtual bool isAvailable() const = 0;
    // Every language it can translate into, from one language or another.
    virtual QCoro::Task<QList<Language>> supportedLanguages() = 0;
    // Whether text in `source` can be translated into `target`: an engine
    // of language pairs reaches some targets from a source and not others.
    virtual bool reaches(const Language &source, const Language &target) const
    {
        (void)source;
        (void)target;
        return true;
    }
    virtual std::shared_ptr<TranslationSession> session(const TranslationConfiguration &configuration) = 0;

    // Apertium's over `translator` and the pairs installed now (a pair
    // installed while the program runs is offered from its next start);
    // without one, an engine that says there is none.
    static std::unique_ptr<TranslationEngine> installed(ApertiumTranslator &translator);
};

// No translator on the device: no languages, and every batch fails with a
// sentence that says so.
class UnavailableTranslationEngine : public TranslationEngine {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<QList<Language>> supportedLanguages() override;
    std::shared_ptr<TranslationSession> session(const TranslationConfiguration &configuration) override;
};

// Finds the language of a text: at most one hypothesis with its probability.
class LanguageRecognizer {
public:
    struct Hypothesis {
        Language language;
        double probability = 0;
    };
    virtual ~LanguageRecognizer() = default;
    virtual std::optional<Hypothesis> dominantLanguage(const QString &text) const = 0;
};

// Over libcld2 when the build has it; else it recognises nothing.
class Cld2LanguageRecognizer : public LanguageRecognizer {
public:
    std::optional<Hypothesis> dominantLanguage(const QString &text) const override;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::TranslationResponse)
