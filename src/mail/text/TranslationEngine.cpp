/*
 * Chooses the translation engine and guesses the language of a text. When Apertium isn't
 * available, installed() returns an engine that offers no languages and whose sessions fail each
 * batch with a message, so callers use the same interface either way and never get null. The
 * recognizer relies on CLD2 where it is built in and otherwise has no answer.
 */
#include "mail/text/TranslationEngine.h"

#include "mail/text/ApertiumTranslationEngine.h"

#include <QCoreApplication>
#include <QTimer>

#ifdef QB_HAVE_CLD2
#include <cld2/public/compact_lang_det.h>
#endif

namespace qb {

namespace {

class UnavailableSession : public TranslationSession {
public:
    std::shared_ptr<TranslationBatch> translate(const QList<TranslationRequest> &) override
    {
        auto batch = std::make_shared<TranslationBatch>();
        std::weak_ptr<TranslationBatch> weak = batch;
        // The failure waits for the event loop so that the caller can connect to the batch first;
        // emitted inside this call, it would reach nobody. The weak pointer keeps the timer from
        // extending the batch's life, so the caller must hold the returned pointer to hear of it.
        QTimer::singleShot(0, batch.get(), [weak] {
            if (auto b = weak.lock())
                emit b->failed(QCoreApplication::translate("Localizable",
                                                           "Translation isn't available on this computer."));
        });
        return batch;
    }
};

} // namespace

QCoro::Task<QList<Language>> UnavailableTranslationEngine::supportedLanguages() { co_return QList<Language>{}; }

std::shared_ptr<TranslationSession> UnavailableTranslationEngine::session(const TranslationConfiguration &)
{
    return std::make_shared<UnavailableSession>();
}

std::unique_ptr<TranslationEngine> TranslationEngine::installed(ApertiumTranslator &translator)
{
    auto apertium = std::make_unique<ApertiumTranslationEngine>(translator, ApertiumModes::installed());
    if (apertium->isAvailable())
        return apertium;
    return std::make_unique<UnavailableTranslationEngine>();
}

std::optional<LanguageRecognizer::Hypothesis> Cld2LanguageRecognizer::dominantLanguage([[maybe_unused]] const QString &text) const
{
#ifdef QB_HAVE_CLD2
    const QByteArray utf8 = text.toUtf8();
    // CLD2 fills three slots, best language first, so these arrays must not be shorter.
    CLD2::Language languages[3];
    int percents[3];
    double scores[3];
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language top = CLD2::ExtDetectLanguageSummary(utf8.constData(), int(utf8.size()), true, nullptr, 0,
                                                              languages, percents, scores, nullptr, &textBytes,
                                                              &reliable);
    if (top == CLD2::UNKNOWN_LANGUAGE || languages[0] == CLD2::UNKNOWN_LANGUAGE)
        return std::nullopt;
    // The share of the text in the top language stands for its probability;
    // an unreliable guess counts for little.
    double probability = percents[0] / 100.0;
    // For example, a share of 80 percent gives 0.8 when reliable and 0.4 when not.
    if (!reliable)
        probability *= 0.5;
    return Hypothesis{Language::fromIdentifier(QString::fromLatin1(CLD2::LanguageCode(languages[0]))),
                      probability};
#else
    return std::nullopt;
#endif
}

} // namespace qb
