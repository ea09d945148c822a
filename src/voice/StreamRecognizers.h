#pragma once

#include "platform/speech/SpeechStream.h"
#include "voice/Recognizer.h"
#include "voice/VoiceClock.h"

#include <QMutex>
#include <QObject>
#include <functional>
#include <memory>

namespace qb {

class Wakeup;

// The recogniser of the several-languages path: one per candidate language,
// over a speech stream, keeping the text of its final results with a
// character-weighted average confidence and the latest partial result.
class AnalyzerRecognizer : public QObject, public Recognizer {
    Q_OBJECT
public:
    using UpdateHandler = std::function<void(const QString &text, std::optional<double> confidence)>;
    // Opens a stream for the locale. Throws SpeechFailure(languageUnavailable)
    // without a model, or the error of loading it.
    static QCoro::Task<std::shared_ptr<AnalyzerRecognizer>> make(QString locale, AudioFormat mono, UpdateHandler onUpdate);
    // Over a stream given (tests).
    AnalyzerRecognizer(std::shared_ptr<SpeechStream> stream, UpdateHandler onUpdate);
    ~AnalyzerRecognizer() override;

    void append(const AudioBufferPtr &buffer) override;
    QCoro::Task<Result> finish() override;
    void cancel() override;

    // A confidence over a stretch of a final result's characters; none
    // where the recogniser gave no value.
    struct ConfidenceRun {
        int length = 0;
        std::optional<double> confidence;
    };
    // Takes one result; returns the whole text and the current average.
    Result take(const QString &text, const QList<ConfidenceRun> &runs, bool isFinal);
    // The runs of a final result made of words joined by single spaces.
    static QList<ConfidenceRun> runsOf(const QList<RecognizedWord> &words);

private:
    Result current() const;
    void endResults();

    std::shared_ptr<SpeechStream> m_stream;
    UpdateHandler m_onUpdate;
    mutable QMutex m_lock;
    QString m_finished;
    QString m_volatile;
    double m_confidenceSum = 0;
    qint64 m_confidenceCount = 0;
    bool m_resultsEnded = false;
    std::shared_ptr<Wakeup> m_ending;
};

// The recogniser of the one-language path: the latest transcription, and on
// finish a bounded wait (2 s) for the final result.
class LegacyRecognizer : public QObject, public Recognizer {
    Q_OBJECT
public:
    using UpdateHandler = std::function<void(const QString &text)>;
    // Speech recognition needs no leave of its own on this system:
    // `speechAllowed` answers yes unless told otherwise (tests).
    static QCoro::Task<std::shared_ptr<LegacyRecognizer>> make(QString locale, UpdateHandler onUpdate,
                                                               std::function<QCoro::Task<bool>()> speechAllowed = {},
                                                               VoiceSleep sleep = {});
    LegacyRecognizer(std::shared_ptr<SpeechStream> stream, UpdateHandler onUpdate, VoiceSleep sleep = {});
    ~LegacyRecognizer() override;

    void append(const AudioBufferPtr &buffer) override;
    QCoro::Task<Result> finish() override;
    void cancel() override;

    void markDone();
    bool isDone() const;

private:
    std::shared_ptr<SpeechStream> m_stream;
    UpdateHandler m_onUpdate;
    VoiceSleep m_sleep;
    mutable QMutex m_lock;
    QString m_latest;
    bool m_isDone = false;
    std::shared_ptr<Wakeup> m_done;
};

} // namespace qb
