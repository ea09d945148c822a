/*
 * Turns live audio into text with PocketSphinx. open() takes a free decoder from a process-wide
 * pool or loads one, and starts an utterance. append() resamples on the caller's thread and posts
 * the samples to the speech thread, where decoding happens; results go from there to the GUI
 * thread, which emits the signals. The code relies on the speech thread running its jobs in
 * posting order. Posted jobs share the StreamState, so it can outlive its stream, and its
 * destructor returns the decoder to the pool.
 */
#include "platform/speech/SpeechStream.h"

#include "platform/base/Logging.h"
#include "platform/base/SerialWorker.h"
#include "platform/base/Wakeup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <atomic>
#include <cmath>

#include <pocketsphinx.h>

namespace qb {

SpeechModelMissing::SpeechModelMissing(const QString &locale)
    : Error(QCoreApplication::translate("Localizable", "Speaking isn't available in this keyboard's language yet."),
            QStringLiteral("no speech model for %1").arg(locale))
{
}

namespace {

QString languageOf(const QLocale &locale)
{
    // A name without an underscore comes back whole.
    const QString name = locale.name();   // en_US
    return name.section(QLatin1Char('_'), 0, 0);
}

SerialWorker &speechThread()
{
    // Created on first use and never deleted, so jobs still running at exit don't meet a destroyed
    // worker.
    static auto *worker = new SerialWorker(QStringLiteral("Quillbox speech"));
    return *worker;
}

// `model` is what open() matches on. Once a decoder is in the pool, `inUse` is touched only under
// poolLock(), while `ps` is used on the speech thread by the one stream that holds it.
struct Decoder {
    SpeechModel model;
    ps_decoder_t *ps = nullptr;
    bool inUse = false;
    ~Decoder()
    {
        if (ps)
            ps_free(ps);
    }
};

QMutex &poolLock()
{
    static QMutex m;
    return m;
}

// Decoders live as long as the process: the speech thread may still hold
// them while the program exits.
std::vector<std::shared_ptr<Decoder>> &pool()
{
    static auto *p = new std::vector<std::shared_ptr<Decoder>>;
    return *p;
}

// On the speech thread.
ps_decoder_t *loadDecoder(const SpeechModel &m)
{
    // Named variables keep the character pointers valid throughout the calls below.
    const QByteArray hmm = m.acoustic.toUtf8(), lm = m.language.toUtf8(), dict = m.dictionary.toUtf8();
    const QByteArray rate = QByteArray::number(m.sampleRate);
    // The final nullptr ends the argument list. "-bestpath" is needed for the word confidences in
    // endAudio(): without it ps_seg_prob gives no real posterior.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-samprate", rate.constData(), "-bestpath", "yes", "-logfn",
                                   "/dev/null", nullptr);
    if (!config)
        return nullptr;
    ps_decoder_t *ps = ps_init(config);
    // ps_init keeps its own reference to the configuration, so ours is released whether or not it
    // succeeded.
    cmd_ln_free_r(config);
    return ps;
}

bool isFiller(const char *word)
{
    // Matches markers such as "<sil>", "[NOISE]" and "++NOISE++", which are not spoken words. A
    // single leading plus, as in "+1", passes.
    return !word || word[0] == '<' || word[0] == '[' || (word[0] == '+' && word[1] == '+');
}

// "friday(2)" is the second pronunciation of "friday".
QString plainWord(const char *word)
{
    QString w = QString::fromUtf8(word);
    // A parenthesis at position 0 is part of the word, so only a later one cuts it.
    const qsizetype paren = w.indexOf(QLatin1Char('('));
    return paren > 0 ? w.left(paren) : w;
}

} // namespace

std::optional<SpeechModel> SpeechModel::forLocale(const QLocale &locale)
{
    const QString language = languageOf(locale);
    const QString extra = qEnvironmentVariable("QUILLBOX_SPEECH_MODELS");
    // The named folder is tried first, so it can replace the English model too. If a file is
    // missing there, English falls through to the system's model and other languages get none.
    if (!extra.isEmpty()) {
        const QDir dir(QDir(extra).filePath(language));
        SpeechModel m{dir.filePath(QStringLiteral("acoustic")), dir.filePath(QStringLiteral("language.lm.bin")),
                      dir.filePath(QStringLiteral("dictionary.dict")), 16000};
        if (QFileInfo(m.acoustic).isDir() && QFileInfo::exists(m.language) && QFileInfo::exists(m.dictionary))
            return m;
    }
    // The US English model serves every English locale.
    if (language == QLatin1String("en")) {
        const QString base = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
        SpeechModel m{base + QStringLiteral("/en-us"), base + QStringLiteral("/en-us.lm.bin"),
                      base + QStringLiteral("/cmudict-en-us.dict"), 16000};
        if (QFileInfo(m.acoustic).isDir() && QFileInfo::exists(m.language) && QFileInfo::exists(m.dictionary))
            return m;
    }
    return std::nullopt;
}

struct StreamState;

// The stream itself holds only the shared state. The two report methods let jobs sent to the GUI
// thread emit its signals, with `ended` after the final result.
class PocketSphinxStream : public SpeechStream {
public:
    PocketSphinxStream() = default;
    ~PocketSphinxStream() override;
    void append(const AudioBufferPtr &buffer) override;
    void endAudio() override;
    void cancel() override;

    std::shared_ptr<StreamState> m_state;
    void reportFinal(const QString &text, const QList<RecognizedWord> &words)
    {
        emit finalResult(text, words);
        emit ended();
    }
    void reportPartial(const QString &text) { emit partialResult(text); }
};

// Held by the stream and by each job posted for it. `rate` is the input rate the resampler was
// built for and belongs under `lock` with it.
struct StreamState {
    std::shared_ptr<Decoder> decoder;
    QPointer<PocketSphinxStream> owner;   // GUI thread only
    std::atomic<bool> closed{false};     // no more audio
    std::atomic<bool> cancelled{false};
    QMutex lock;                         // the resampler (tap thread)
    std::unique_ptr<Resampler> resampler;
    double rate = 0;
    QString lastPartial;                 // speech thread only
    bool inUtterance = false;            // speech thread only

    // Runs on whichever thread drops the last reference, so the decoder is not touched here but in
    // a posted job.
    ~StreamState()
    {
        if (!decoder)
            return;
        // Hand the decoder back once the speech thread is done with it.
        auto d = decoder;
        // The job gets copies, because this state is gone by the time it runs.
        const bool open = inUtterance;
        speechThread().post([d, open] {
            // An utterance is still open after cancel(), or when the stream went away without
            // endAudio(). It must be ended, or the next ps_start_utt on this decoder would fail.
            if (open && d->ps)
                ps_end_utt(d->ps);
            QMutexLocker l(&poolLock());
            d->inUse = false;
        });
    }

    // Runs `f` on the GUI thread with the stream, unless it is gone.
    static void toOwner(const std::shared_ptr<StreamState> &s, std::function<void(PocketSphinxStream *)> f)
    {
        // Both checks happen on the GUI thread, right before the call. A result already on its way
        // is thus still dropped if the stream was cancelled or destroyed meanwhile.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [s, f = std::move(f)] {
            if (s->owner && !s->cancelled.load())
                f(s->owner.data());
        });
    }
};

SpeechStream::~SpeechStream() = default;

PocketSphinxStream::~PocketSphinxStream()
{
    if (m_state)
        m_state->cancelled.store(true);
}

int SpeechStream::outputCapacity(int frames, double rate, int modelRate)
{
    if (rate <= 0)
        return 16;
    // 1000 frames at 32000 Hz for a 16000 Hz model give 500 + 16 = 516.
    return int(std::ceil(frames * (modelRate / rate))) + 16;
}

QCoro::Task<std::shared_ptr<SpeechStream>> SpeechStream::open(QLocale locale)
{
    const auto model = SpeechModel::forLocale(locale);
    if (!model)
        throw SpeechModelMissing(locale.name());
    std::shared_ptr<Decoder> decoder;
    {
        // Finding and marking happen under one lock, so two streams can't take the same decoder.
        // The lock is released before the co_await below.
        QMutexLocker l(&poolLock());
        for (auto &d : pool())
            if (!d->inUse && d->model.acoustic == model->acoustic && d->model.language == model->language) {
                d->inUse = true;
                decoder = d;
                break;
            }
    }
    if (!decoder) {
        auto fresh = std::make_shared<Decoder>();
        fresh->model = *model;
        // Marked before it enters the pool, so no other stream can claim it. Two streams open at
        // once on one model therefore use two decoders.
        fresh->inUse = true;
        SpeechModel m = *model;
        auto load = [m] { return loadDecoder(m); };
        ps_decoder_t *ps = co_await speechThread().run(std::move(load));
        // A decoder that failed to load never reaches the pool, so the next open() tries again.
        if (!ps) {
            throw Error(QCoreApplication::translate("Localizable", "The speech model could not be loaded."),
                        QStringLiteral("pocketsphinx did not load %1").arg(m.acoustic));
        }
        fresh->ps = ps;
        QMutexLocker l(&poolLock());
        pool().push_back(fresh);
        decoder = fresh;
    }
    auto stream = std::make_shared<PocketSphinxStream>();
    stream->m_state = std::make_shared<StreamState>();
    stream->m_state->decoder = decoder;
    stream->m_state->owner = stream.get();
    auto state = stream->m_state;
    // Posted before the caller gets the stream, hence ahead of its audio. If the start fails,
    // inUtterance stays false: audio is skipped and endAudio() reports an empty result.
    speechThread().post([state] {
        if (ps_start_utt(state->decoder->ps) == 0)
            state->inUtterance = true;
    });
    co_return stream;
}

void PocketSphinxStream::append(const AudioBufferPtr &buffer)
{
    auto state = m_state;
    if (!state || state->closed.load() || state->cancelled.load() || !buffer || buffer->frameLength <= 0)
        return;
    int stride = 1;
    const float *data = buffer->floatData(&stride);
    if (!data)
        return;
    std::vector<float> mono(std::size_t(buffer->frameLength));
    // Takes one sample per frame: with a stride of 2, indices 0, 2, 4 and so on.
    for (int i = 0; i < buffer->frameLength; ++i)
        mono[std::size_t(i)] = data[std::size_t(i) * std::size_t(stride)];
    std::vector<qint16> samples;
    {
        // The resampler carries samples from one buffer to the next, so calls from several threads
        // must take turns. A changed input rate starts a new one and drops that carried audio.
        QMutexLocker l(&state->lock);
        if (!state->resampler || state->rate != buffer->format.sampleRate) {
            state->rate = buffer->format.sampleRate;
            state->resampler = std::make_unique<Resampler>(state->rate, state->decoder->model.sampleRate);
        }
        samples = state->resampler->process(mono.data(), int(mono.size()));
    }
    // A short buffer may give no output yet; its samples wait in the resampler.
    if (samples.empty())
        return;
    speechThread().post([state, samples = std::move(samples)] {
        if (state->cancelled.load() || !state->inUtterance)
            return;
        // The two FALSE arguments ask for the search to run now and say that more audio of this
        // utterance may follow.
        ps_process_raw(state->decoder->ps, samples.data(), samples.size(), FALSE, FALSE);
        qint32 score = 0;
        const char *hyp = ps_get_hyp(state->decoder->ps, &score);
        const QString text = hyp ? QString::fromUtf8(hyp) : QString();
        // The hypothesis is often unchanged after a buffer, and only a new text is reported.
        if (text == state->lastPartial)
            return;
        state->lastPartial = text;
        StreamState::toOwner(state, [text](PocketSphinxStream *s) { s->reportPartial(text); });
    });
}

void PocketSphinxStream::endAudio()
{
    auto state = m_state;
    // The exchange lets one call through, so there is at most one final result. After cancel() the
    // flag is already set and nothing is posted.
    if (!state || state->closed.exchange(true))
        return;
    speechThread().post([state] {
        QString text;
        QList<RecognizedWord> words;
        if (state->inUtterance && !state->cancelled.load()) {
            // Ending the utterance completes the search, so it must precede the walk over the
            // segments. The cleared flag keeps ~StreamState from ending it twice.
            ps_end_utt(state->decoder->ps);
            state->inUtterance = false;
            logmath_t *lmath = ps_get_logmath(state->decoder->ps);
            // ps_seg_next frees the iterator when it reaches the end, so leaving this loop early
            // would need a ps_seg_free.
            for (ps_seg_t *seg = ps_seg_iter(state->decoder->ps); seg; seg = ps_seg_next(seg)) {
                const char *w = ps_seg_word(seg);
                if (isFiller(w))
                    continue;
                qint32 ascr = 0, lscr = 0, lback = 0;
                const qint32 prob = ps_seg_prob(seg, &ascr, &lscr, &lback);
                std::optional<double> c;
                if (lmath)
                    c = std::clamp(logmath_exp(lmath, prob), 0.0, 1.0);
                words.append({plainWord(w), c});
            }
            QStringList plain;
            for (const auto &w : words)
                plain << w.text;
            text = plain.join(QLatin1Char(' '));
        }
        // Sent even when no utterance was open, so the listener still gets `ended`.
        StreamState::toOwner(state, [text, words](PocketSphinxStream *s) { s->reportFinal(text, words); });
    });
}

void PocketSphinxStream::cancel()
{
    if (!m_state)
        return;
    // `closed` turns away later append() and endAudio() calls, `cancelled` silences jobs already
    // queued. A decoding step in progress is not interrupted.
    m_state->closed.store(true);
    m_state->cancelled.store(true);
}

// m_step is the number of input samples per output, and m_cutoff a fraction of the input's Nyquist
// frequency. From 48000 to 16000 Hz they are 3 and 0.3; from 8000 to 16000 Hz, 0.5 and 0.9.
Resampler::Resampler(double inRate, double outRate)
    : m_in(inRate), m_out(outRate), m_step(inRate / outRate), m_cutoff(std::min(1.0, outRate / inRate) * 0.9)
{
}

std::vector<qint16> Resampler::process(const float *samples, int count)
{
    constexpr int taps = 16;
    m_history.insert(m_history.end(), samples, samples + count);
    std::vector<qint16> out;
    out.reserve(std::size_t(count / m_step) + 2);
    const double c = m_cutoff;
    // Each output needs 16 samples beyond its position, which also keeps the index below within
    // the history. A first buffer of 480 samples at step 3 gives 155 outputs, at positions 0 to
    // 462.
    while (m_position + taps < double(m_history.size())) {
        const int centre = int(std::floor(m_position));
        const double frac = m_position - centre;
        double sum = 0, norm = 0;
        for (int k = -taps + 1; k <= taps; ++k) {
            const int at = centre + k;
            // Nothing exists before the start of the stream; dividing by `norm` makes up for the
            // missing weights.
            if (at < 0)
                continue;
            const double x = k - frac;
            // At 0 the formula would be 0/0; its limit is 1.
            const double sinc = x == 0 ? 1.0 : std::sin(M_PI * c * x) / (M_PI * c * x);
            const double window = 0.5 + 0.5 * std::cos(M_PI * x / (taps + 1));
            const double weight = c * sinc * window;
            sum += weight * m_history[std::size_t(at)];
            norm += weight;
        }
        // Dividing by the summed weights keeps a constant input at its level wherever the output
        // falls between samples.
        const double v = norm != 0 ? sum / norm : 0;
        // The filter can overshoot the input's range, and without the clamp the 16-bit value could
        // wrap.
        out.push_back(qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767)));
        m_position += m_step;
    }
    // Keep what the next outputs still reach back to.
    const int drop = std::max(0, int(std::floor(m_position)) - taps);
    // After those 155 outputs the position is 465, so 449 samples go and it becomes 16. Both must
    // shift together to keep pointing at the same sample.
    if (drop > 0) {
        m_history.erase(m_history.begin(), m_history.begin() + drop);
        m_position -= drop;
    }
    return out;
}

} // namespace qb
