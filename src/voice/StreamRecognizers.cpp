/*
 * Two recognisers that turn the signals of a speech stream into text for a caller's update
 * handler. A make coroutine opens the stream and the constructor connects its signals; append then
 * feeds audio until finish ends it and sleeps on a Wakeup, which the end of the results or a
 * cancel wakes. AnalyzerRecognizer adds final results together and waits without a limit, while
 * LegacyRecognizer keeps the newest text and stops waiting after two seconds. In both, m_lock
 * guards the text, and update handlers run after it is released.
 */
#include "voice/StreamRecognizers.h"

#include "platform/base/Async.h"
#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"

#include <QPointer>

namespace qb {

// ---------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<AnalyzerRecognizer>> AnalyzerRecognizer::make(QString locale, AudioFormat, UpdateHandler onUpdate)
{
    std::shared_ptr<SpeechStream> stream;
    try {
        stream = co_await SpeechStream::open(QLocale(locale));
    } catch (const SpeechModelMissing &) {
        throw SpeechFailure(SpeechFailure::Kind::languageUnavailable);
    }
    co_return std::make_shared<AnalyzerRecognizer>(std::move(stream), std::move(onUpdate));
}

AnalyzerRecognizer::AnalyzerRecognizer(std::shared_ptr<SpeechStream> stream, UpdateHandler onUpdate)
    : m_stream(std::move(stream)), m_onUpdate(std::move(onUpdate))
{
    // A partial result carries no runs, so the confidence passed on is still the average over the
    // final results so far.
    connect(m_stream.get(), &SpeechStream::partialResult, this, [this](const QString &text) {
        const Result r = take(text, {}, false);
        if (m_onUpdate)
            m_onUpdate(r.text, r.confidence);
    });
    connect(m_stream.get(), &SpeechStream::finalResult, this, [this](const QString &text, const QList<RecognizedWord> &words) {
        const Result r = take(text, runsOf(words), true);
        if (m_onUpdate)
            m_onUpdate(r.text, r.confidence);
    });
    connect(m_stream.get(), &SpeechStream::ended, this, [this] { endResults(); });
}

AnalyzerRecognizer::~AnalyzerRecognizer()
{
    // The lambdas use this, and the shared stream may outlive the recogniser. QObject's own
    // destructor would drop the connections only after the members they touch are gone.
    if (m_stream)
        m_stream->disconnect(this);
}

QList<AnalyzerRecognizer::ConfidenceRun> AnalyzerRecognizer::runsOf(const QList<RecognizedWord> &words)
{
    QList<ConfidenceRun> runs;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The joining space gets a run without confidence, so the lengths match the text but the
        // space has no weight: "hi" at 0.9 and "there" at 0.6 give runs of 2, 1 and 5.
        if (i > 0)
            runs.append({1, std::nullopt});
        runs.append({int(words[i].text.size()), words[i].confidence});
    }
    return runs;
}

AnalyzerRecognizer::Result AnalyzerRecognizer::take(const QString &text, const QList<ConfidenceRun> &runs, bool isFinal)
{
    QMutexLocker l(&m_lock);
    if (isFinal) {
        // A final result replaces the partial text before it, which must be cleared or its words
        // would appear twice.
        m_finished += text;
        m_volatile.clear();
        for (const ConfidenceRun &run : runs)
            if (run.confidence) {
                // Weighted by length: 2 characters at 0.9 and 5 at 0.6 add up to 4.8 over 7, an
                // average of about 0.69.
                m_confidenceSum += *run.confidence * run.length;
                m_confidenceCount += run.length;
            }
    } else {
        m_volatile = text;
    }
    Result r{m_finished + m_volatile, std::nullopt};
    if (m_confidenceCount > 0)
        r.confidence = m_confidenceSum / double(m_confidenceCount);
    return r;
}

AnalyzerRecognizer::Result AnalyzerRecognizer::current() const
{
    QMutexLocker l(&m_lock);
    Result r{m_finished + m_volatile, std::nullopt};
    if (m_confidenceCount >= 1)
        r.confidence = m_confidenceSum / double(m_confidenceCount);
    return r;
}

void AnalyzerRecognizer::append(const AudioBufferPtr &buffer)
{
    m_stream->append(buffer);
}

void AnalyzerRecognizer::endResults()
{
    // The flag serves a finish called after the results ended; the wake serves one already
    // waiting.
    m_resultsEnded = true;
    if (m_ending)
        m_ending->wake();
}

QCoro::Task<AnalyzerRecognizer::Result> AnalyzerRecognizer::finish()
{
    QPointer<AnalyzerRecognizer> self(this);
    auto ending = Wakeup::create();
    // Registered before endAudio, so that an end signalled during that call finds the waiter.
    m_ending = ending;
    if (m_resultsEnded)
        ending->wake();
    m_stream->endAudio();
    co_await ending->wait();
    // The recogniser may be destroyed during the wait, so no member is read before this test.
    if (!self)
        co_return Result{};
    co_return current();
}

void AnalyzerRecognizer::cancel()
{
    m_stream->cancel();
    // The results end here: a finish waiting for them returns what it has.
    endResults();
}

// ---------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<LegacyRecognizer>> LegacyRecognizer::make(QString locale, UpdateHandler onUpdate,
                                                                      std::function<QCoro::Task<bool>()> speechAllowed,
                                                                      VoiceSleep sleep)
{
    if (speechAllowed) {
        const bool allowed = co_await speechAllowed();
        if (!allowed)
            throw SpeechFailure(SpeechFailure::Kind::speechDenied);
    }
    std::shared_ptr<SpeechStream> stream;
    try {
        stream = co_await SpeechStream::open(QLocale(locale));
    } catch (const SpeechModelMissing &) {
        throw SpeechFailure(SpeechFailure::Kind::languageUnavailable);
    } catch (const Error &) {
        // Unlike in AnalyzerRecognizer::make, other errors of opening the stream are reported as
        // an unavailable language too.
        throw SpeechFailure(SpeechFailure::Kind::languageUnavailable);
    }
    co_return std::make_shared<LegacyRecognizer>(std::move(stream), std::move(onUpdate), std::move(sleep));
}

LegacyRecognizer::LegacyRecognizer(std::shared_ptr<SpeechStream> stream, UpdateHandler onUpdate, VoiceSleep sleep)
    : m_stream(std::move(stream)), m_onUpdate(std::move(onUpdate)), m_sleep(sleep ? std::move(sleep) : dictationSleep())
{
    auto update = [this](const QString &text) {
        {
            QMutexLocker l(&m_lock);
            m_latest = text;
        }
        if (m_onUpdate)
            m_onUpdate(text);
    };
    connect(m_stream.get(), &SpeechStream::partialResult, this, update);
    connect(m_stream.get(), &SpeechStream::finalResult, this, [this, update](const QString &text, const QList<RecognizedWord> &) {
        // The text is stored before markDone, because a woken finish reads m_latest.
        update(text);
        markDone();
    });
    // A stream that ends without a final result ends recognition too.
    connect(m_stream.get(), &SpeechStream::ended, this, [this] { markDone(); });
}

LegacyRecognizer::~LegacyRecognizer()
{
    if (m_stream)
        m_stream->disconnect(this);
}

void LegacyRecognizer::append(const AudioBufferPtr &buffer)
{
    m_stream->append(buffer);
}

// Ends recognition on a final result, the end of the stream, the time-out or a cancel. The waiter
// is taken out under the lock, so later calls find none, and woken outside it, because finish
// locks the same non-recursive mutex once it resumes.
void LegacyRecognizer::markDone()
{
    std::shared_ptr<Wakeup> waiter;
    {
        QMutexLocker l(&m_lock);
        m_isDone = true;
        waiter = std::exchange(m_done, nullptr);
    }
    if (waiter)
        waiter->wake();
}

bool LegacyRecognizer::isDone() const
{
    QMutexLocker l(&m_lock);
    return m_isDone;
}

namespace {

// The finish's time-out; holds the recogniser weakly: gone, there is nothing to end.
QCoro::Task<void> endAfter(QPointer<LegacyRecognizer> self, VoiceSleep sleep, CancellationToken token)
{
    co_await sleep(std::chrono::seconds(2), token);
    // Cancelling also ends the sleep, so the token tells a real time-out from a finish that is
    // already over.
    if (self && !token.isCancelled())
        self->markDone();
}

} // namespace

QCoro::Task<LegacyRecognizer::Result> LegacyRecognizer::finish()
{
    QPointer<LegacyRecognizer> self(this);
    m_stream->endAudio();
    CancellationSource timeoutStop;
    endAfter(self, m_sleep, timeoutStop.token());
    auto waiter = Wakeup::create();
    {
        QMutexLocker l(&m_lock);
        // Tested under the lock markDone uses, so a final result that came before the waiter
        // existed is not missed.
        if (m_isDone)
            waiter->wake();
        else
            m_done = waiter;
    }
    co_await waiter->wait();
    timeoutStop.cancel();
    if (!self)
        co_return Result{};
    QMutexLocker l(&m_lock);
    co_return Result{m_latest, std::nullopt};
}

void LegacyRecognizer::cancel()
{
    m_stream->cancel();
    markDone();
}

} // namespace qb
