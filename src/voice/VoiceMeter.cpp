/*
 * Captures audio into two rings from the input's tap and answers level, window and spectrum
 * queries from them. start() makes the input, resets the rings and installs the tap, which writes
 * both rings and then runs the handlers, so a handler finds its buffer already stored. The tap
 * holds the rings and the handler list by shared pointer and never touches the meter itself.
 * Readers copy samples out under a ring's lock and compute after it is released. stop() takes the
 * input down and empties the rings.
 */
#include "voice/VoiceMeter.h"

#include "platform/speech/QtAudioInput.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace qb {

SampleRing::SampleRing() : m_buffer(std::size_t(capacity), 0.0f) {}

void SampleRing::reset(double rate)
{
    QMutexLocker l(&m_lock);
    m_writeIndex = m_filled = m_total = 0;
    m_rate = rate;
}

// Keeps the rate, unlike reset(). The old samples stay in m_buffer, but with m_filled at 0 no read
// can reach them.
void SampleRing::clear()
{
    QMutexLocker l(&m_lock);
    m_writeIndex = m_filled = m_total = 0;
}

void SampleRing::write(const float *samples, qint64 n)
{
    if (n <= 0)
        return;
    QMutexLocker l(&m_lock);
    // Input longer than the ring keeps just its last `capacity` samples, while m_total below still
    // grows by the full n so that absolute positions stay true.
    const qint64 c = std::min<qint64>(capacity, n);
    const float *from = samples + (n - c);
    // The copy splits where the ring ends: at write index 262000 with 1024 samples, 144 go to the
    // end, 880 to the front, and the index becomes 880.
    const qint64 first = std::min<qint64>(c, capacity - m_writeIndex);
    std::copy(from, from + first, m_buffer.begin() + m_writeIndex);
    m_writeIndex = (m_writeIndex + first) % capacity;
    if (c > first) {
        std::copy(from + first, from + c, m_buffer.begin() + m_writeIndex);
        m_writeIndex = (m_writeIndex + (c - first)) % capacity;
    }
    m_filled = std::min<qint64>(m_filled + n, capacity);
    m_total += n;
}

void SampleRing::write(const AudioBuffer &buffer, int channel)
{
    // The capture thread: a stack copy of one buffer's channel, no heap.
    constexpr int chunk = 1024;
    float part[chunk];
    // Each chunk takes the lock by itself, so 2500 frames go in as 1024, 1024 and 452, and a
    // reader may see part of a buffer.
    for (int at = 0; at < buffer.frameLength; at += chunk) {
        const int n = std::min(chunk, buffer.frameLength - at);
        for (int i = 0; i < n; ++i)
            part[i] = buffer.sample(channel, at + i);
        write(part, n);
    }
}

std::pair<std::vector<float>, double> SampleRing::latest(qint64 n) const
{
    QMutexLocker l(&m_lock);
    const qint64 m = std::min(m_filled, std::max<qint64>(n, 0));
    std::vector<float> out(static_cast<std::size_t>(m));
    // The difference can be negative and % keeps the sign, hence the added capacity: index 100
    // with m 1024 gives -924, which becomes 261220.
    qint64 start = ((m_writeIndex - m) % capacity + capacity) % capacity;
    for (qint64 i = 0; i < m; ++i)
        out[std::size_t(i)] = m_buffer[std::size_t((start + i) % capacity)];
    return {out, m_rate};
}

std::optional<std::vector<float>> SampleRing::window(qint64 end, qint64 n) const
{
    QMutexLocker l(&m_lock);
    // d is how many samples are newer than the window. With total 5000, end 4900 and n 1024, d is
    // 100 and the ring must hold 1124 samples; an end not yet written makes d negative and gives
    // nothing.
    const qint64 d = m_total - end;
    if (d < 0 || n <= 0 || m_filled < n + d)
        return std::nullopt;
    const qint64 start = ((m_writeIndex - d - n) % capacity + capacity) % capacity;
    std::vector<float> out(static_cast<std::size_t>(n));
    for (qint64 i = 0; i < n; ++i)
        out[std::size_t(i)] = m_buffer[std::size_t((start + i) % capacity)];
    return out;
}

qint64 SampleRing::total() const
{
    QMutexLocker l(&m_lock);
    return m_total;
}

qint64 SampleRing::filled() const
{
    QMutexLocker l(&m_lock);
    return m_filled;
}

double SampleRing::rate() const
{
    QMutexLocker l(&m_lock);
    return m_rate;
}

QUuid BufferHandlers::add(Handler handler)
{
    const QUuid id = QUuid::createUuid();
    QMutexLocker l(&m_lock);
    m_handlers.insert(id, std::move(handler));
    return id;
}

void BufferHandlers::remove(const QUuid &id)
{
    QMutexLocker l(&m_lock);
    m_handlers.remove(id);
}

std::vector<BufferHandlers::Handler> BufferHandlers::snapshot() const
{
    QMutexLocker l(&m_lock);
    // A copy, so handlers run without the lock and may add or remove handlers themselves. One
    // removed meanwhile can still be called from a snapshot already taken.
    return {m_handlers.cbegin(), m_handlers.cend()};
}

VoiceMeter::VoiceMeter(AudioInputMaker makeInput, std::function<QCoro::Task<bool>()> microphoneAllowed, QObject *parent)
    : QObject(parent), m_makeInput(makeInput ? std::move(makeInput) : AudioInputMaker([] { return std::make_unique<QtAudioInput>(); })),
      m_microphoneAllowed(std::move(microphoneAllowed)), m_left(std::make_shared<SampleRing>()),
      m_right(std::make_shared<SampleRing>()), m_analyser(std::make_unique<SpectrumAnalyser>(1024)),
      m_handlers(std::make_shared<BufferHandlers>())
{
}

VoiceMeter::~VoiceMeter() = default;

void VoiceMeter::setRunning(bool on)
{
    if (m_isRunning == on)
        return;
    m_isRunning = on;
    emit isRunningChanged();
}

void VoiceMeter::setStereo(bool on)
{
    if (m_isStereo == on)
        return;
    m_isStereo = on;
    emit isStereoChanged();
}

QCoro::Task<void> VoiceMeter::start()
{
    if (m_isRunning)
        co_return;
    // The meter may be destroyed while the permission question is pending, so members are off
    // limits after the co_await until this pointer is checked.
    QPointer<VoiceMeter> self(this);
    if (m_microphoneAllowed) {
        const bool allowed = co_await m_microphoneAllowed();
        if (!self)
            co_return;
        if (!allowed)
            throw Failure(MeterError::permissionDenied);
    }
    std::unique_ptr<AudioInput> engine = m_makeInput();
    const AudioFormat format = engine ? engine->inputFormat() : AudioFormat{};
    if (!(format.sampleRate > 0) || format.channels == 0)
        throw Failure(MeterError::noInput);
    // Must come before the tap is installed, or its first samples would be lost and counted under
    // the old rate.
    m_left->reset(format.sampleRate);
    m_right->reset(format.sampleRate);
    // What the sink of the capture does: both rings, then every handler.
    engine->installTap(1024, [left = m_left, right = m_right, handlers = m_handlers](const AudioBufferPtr &buffer) {
        if (!buffer || buffer->frameLength <= 0 || buffer->bytes.isEmpty())
            return;
        left->write(*buffer, 0);
        // A mono input fills both rings with the same channel, so recentPair() works for it too.
        right->write(*buffer, buffer->format.channels > 1 ? 1 : 0);
        for (const auto &h : handlers->snapshot())
            h(buffer);
    });
    engine->start();   // its error leaves the meter stopped
    // Stored only once the input has started. If start() throws, the local pointer destroys the
    // input and the running state is unchanged.
    m_engine = std::move(engine);
    m_stereoFlag = format.channels > 1;
    channelSign = 1;
    m_stereoInput.reset();
    setStereo(format.channels > 1);
    setRunning(true);
}

void VoiceMeter::stop()
{
    if (!m_isRunning)
        return;
    // The tap goes first so that the rings are cleared after the input has stopped feeding them.
    // The signals come last, when listeners already find the meter empty.
    m_engine->removeTap();
    m_engine->stop();
    m_engine.reset();
    m_left->clear();
    m_right->clear();
    m_stereoFlag = false;
    m_stereoInput.reset();
    setStereo(false);
    setRunning(false);
}

double VoiceMeter::level() const
{
    const auto [samples, rate] = m_left->latest(1024);
    Q_UNUSED(rate)
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float v : samples)
        sum += double(v) * v;
    // The root mean square of up to 1024 newest left samples; a constant 0.5 gives 0.5.
    return std::sqrt(sum / double(samples.size()));
}

std::pair<std::vector<float>, double> VoiceMeter::recent(double seconds) const
{
    const double rate = m_left->rate();
    if (rate <= 0)
        return {{}, 0};
    return m_left->latest(qint64(seconds * rate));
}

std::pair<std::vector<float>, std::vector<float>> VoiceMeter::recentPair(double seconds) const
{
    const double rate = m_left->rate();
    const qint64 n = qint64(seconds * rate);
    // The tap writes left before right, so left can be ahead. Ending both windows at the smaller
    // total keeps them on the same instants: with totals 2048 and 1024, both end at 1024.
    const qint64 end = std::min(m_left->total(), m_right->total());
    if (n <= 0)
        return {};
    auto l = m_left->window(end, n);
    if (!l)
        return {};
    auto r = m_right->window(end, n);
    if (!r)
        return {};
    return {std::move(*l), std::move(*r)};
}

std::optional<MeterAnalysis> VoiceMeter::analysis()
{
    const auto [samples, rate] = m_left->latest(m_analyser->fftSize());
    // A spectrum needs a full window, so there is none just after a start.
    if (int(samples.size()) != m_analyser->fftSize() || rate <= 0)
        return std::nullopt;
    std::lock_guard guard(m_analyser->lock);
    return m_analyser->analyse(samples.data(), rate);
}

std::optional<StereoFrame> VoiceMeter::stereoFrame()
{
    const double rate = m_left->rate();
    if (!m_stereoFlag || rate <= 0)
        return std::nullopt;
    const qint64 end = std::min(m_left->total(), m_right->total());
    const qint64 n = m_analyser->fftSize();
    auto l = m_left->window(end, n);
    if (!l)
        return std::nullopt;
    auto r = m_right->window(end, n);
    if (!r)
        return std::nullopt;
    StereoFrame frame;
    {
        std::lock_guard guard(m_analyser->lock);
        frame = m_analyser->analyseStereo(l->data(), r->data(), rate);
    }
    // A negative channelSign swaps the sides of the result, not the rings; start() sets it back to
    // 1.
    return channelSign < 0 ? frame.mirrored() : frame;
}

} // namespace qb
