#pragma once

#include "mail/text/Language.h"
#include "mail/text/TranslationEngine.h"
#include "mail/text/TranslationServices.h"
#include "platform/base/Async.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

// The page a message is shown in, as translation sees it: a place to run a
// script and get its result back on the GUI thread. The message web view
// provides one.
class ScriptPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void evaluate(const QString &script, std::function<void(const QVariant &result, bool ok)> done) = 0;
};

// The translation of one shown message into a language the user picks, and
// the way back to the original. A run reads the originals from the body
// (a message page or a plain-text body), detects their language, hands the
// pieces with a letter to the engine as one batch, shows partial results as
// answers come, and gives up when the first answer or the end is too long
// in coming. Every start, return to the original and give-up begins a new
// run generation; a step of an older run does nothing. GUI thread only.
class MessageTranslation : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum Kind { translated, failed, original, working };
        Kind kind = original;
        Language language; // translated
        QString text;      // failed
        static Phase makeTranslated(const Language &l) { return {translated, l, {}}; }
        static Phase makeFailed(const QString &t) { return {failed, {}, t}; }
        friend bool operator==(const Phase &a, const Phase &b)
        {
            return a.kind == b.kind && (a.kind != translated || a.language == b.language)
                && (a.kind != failed || a.text == b.text);
        }
    };

    struct Progress {
        qint64 done = 0;
        qint64 total = 0;
        friend bool operator==(const Progress &, const Progress &) = default;
    };

    using Collect = std::function<void(std::function<void(QStringList)>)>;
    using Apply = std::function<void(const QStringList &)>;
    using Restore = std::function<void()>;

    MessageTranslation(TranslationEngine &engine, const LanguageRecognizer &recognizer, QObject *parent = nullptr);
    // Over the application's services; without an engine there is no
    // translator, and without a recogniser libcld2's is used.
    explicit MessageTranslation(const TranslationServices &services, QObject *parent = nullptr);
    ~MessageTranslation() override;

    TranslationEngine &engine() const { return m_engine; }
    // The languages offered; none when none were handed in.
    TranslationLanguages *languages() const { return m_languages; }

    // Observed state.
    const Phase &phase() const { return m_phase; }
    const std::optional<Progress> &progress() const { return m_progress; }
    const std::optional<TranslationConfiguration> &configuration() const { return m_configuration; }
    const std::optional<QString> &plainText() const { return m_plainText; }

    // Whether this system can translate at all; the control that offers
    // translation hides itself when it cannot.
    bool isAvailable() const { return m_engine.isAvailable(); }

    // The language the body is in, as far as it is known: detected by the
    // last run or by detectSource(). Observed (sourceChanged).
    enum class SourceState { unknown, recognized, unrecognized };
    SourceState sourceState() const { return m_sourceState; }
    const std::optional<Language> &source() const { return m_source; }
    // Reads the originals and detects their language, without translating,
    // so that the language list can offer what the engine reaches from it.
    // Only while the body shows its original and the language isn't known.
    void detectSource();
    // Whether the engine reaches `target` from the body's language; true
    // while that language isn't known (the run then finds out).
    bool reaches(const Language &target) const;

    // The body to translate: a plain-text body (its quote blocks are the
    // pieces) or a message page (its script object collects and replaces
    // text nodes). The last connect wins.
    void connectText(const QString &body);
    void connectPage(ScriptPage *page);
    // Installs callbacks of the caller's own.
    void connectCallbacks(Collect collect, Apply apply, Restore restore);

    void translate(const Language &target);
    void showOriginal();
    // The message page loaded again: what it shows is the original.
    void pageDidLoad();

    // Knobs.
    qint64 applyEvery = 6;
    std::chrono::milliseconds firstPieceTimeout{45000};
    std::chrono::milliseconds wholeTimeout{240000};

    qint64 runID() const { return m_runID; }

    // The source language of texts: nothing when their first 4000
    // characters hold no letter or the recogniser is less than 60% sure.
    std::optional<Language> detectLanguage(const QStringList &texts) const;

    // The script that puts the translation's object into a message page.
    static QString pageScript();
    // An expression that calls `call` ("collect()", "apply([...])",
    // "restore()") on that object; null where the page has none.
    static QString pageCall(const QString &call);

signals:
    void phaseChanged();
    void progressChanged();
    void configurationChanged();
    void plainTextChanged();
    void sourceChanged();

private:
    void setPhase(const Phase &p);
    void setProgress(const std::optional<Progress> &p);
    void setPlainText(const std::optional<QString> &t);
    void setConfiguration(const TranslationConfiguration &c);
    void readOriginals(qint64 run, const Language &target);
    void run(std::shared_ptr<TranslationSession> session);
    void startWatchdog(qint64 run, std::chrono::milliseconds timeout, std::function<bool()> isSatisfied);
    void cancelWatchdog();
    void cancelBatch();
    void setSource(SourceState state, const std::optional<Language> &source);
    void giveUp(std::chrono::milliseconds timeout);

    // What stands in where the services hand in none.
    std::unique_ptr<TranslationEngine> m_noEngine;
    std::unique_ptr<LanguageRecognizer> m_ownRecognizer;
    TranslationEngine &m_engine;
    const LanguageRecognizer &m_recognizer;
    TranslationLanguages *m_languages = nullptr;

    Phase m_phase;
    std::optional<Progress> m_progress;
    std::optional<TranslationConfiguration> m_configuration;
    std::optional<QString> m_plainText;

    Collect m_collect;
    Apply m_apply;
    Restore m_restore;
    std::optional<Language> m_language;
    qint64 m_runID = 0;
    QStringList m_originals;
    std::optional<TaskHandle> m_watchdog;
    std::shared_ptr<TranslationBatch> m_batch;
    SourceState m_sourceState = SourceState::unknown;
    std::optional<Language> m_source;
    qint64 m_bodyGeneration = 0;
};

} // namespace qb
