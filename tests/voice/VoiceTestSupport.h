#pragma once

#include "platform/base/Wakeup.h"
#include "platform/speech/AudioInput.h"
#include "platform/speech/SpeechStream.h"
#include "voice/Recognizer.h"
#include "voice/VoiceClock.h"
#include "voice/VoiceDictation.h"

#include "platform/speech/WavFile.h"

#include <QCoreApplication>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <memory>
#include <vector>

namespace qb::test {

// Sleeps that end only when the test moves the clock on (or their token is
// cancelled), so nothing waits for real time.
class ManualClock {
public:
    VoiceSleep sleep()
    {
        return [this](std::chrono::nanoseconds d, CancellationToken token) -> QCoro::Task<void> {
            auto w = Wakeup::create();
            m_sleepers.push_back({m_now + d, w});
            auto registration = token.onCancel([w] { w->wake(Wakeup::Reason::Cancelled); });
            co_await w->wait();
        };
    }
    // Moves the clock on and lets every sleeper that fell due resume.
    void advance(std::chrono::nanoseconds d)
    {
        m_now += d;
        for (auto &s : m_sleepers)
            if (s.due <= m_now)
                s.wakeup->wake();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    int pending() const
    {
        int n = 0;
        for (const auto &s : m_sleepers)
            n += s.wakeup->isWoken() ? 0 : 1;
        return n;
    }

private:
    struct Sleeper {
        std::chrono::nanoseconds due;
        std::shared_ptr<Wakeup> wakeup;
    };
    std::chrono::nanoseconds m_now{0};
    std::vector<Sleeper> m_sleepers;
};

inline void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// An audio input that delivers only what the test pushes, on the test's thread.
class FakeInput : public AudioInput {
public:
    explicit FakeInput(AudioFormat format) : m_format(format) {}
    AudioFormat inputFormat() const override { return m_format; }
    void installTap(int frames, Tap tap) override
    {
        tapFrames = frames;
        m_tap = std::move(tap);
        ++taps;
    }
    void removeTap() override { m_tap = {}; }
    void start() override
    {
        if (startError)
            throw Error(*startError, QStringLiteral("test"));
        running = true;
        ++starts;
    }
    void stop() override { running = false; }
    void push(const AudioBufferPtr &buffer)
    {
        if (m_tap)
            m_tap(buffer);
    }
    bool hasTap() const { return bool(m_tap); }

    int tapFrames = 0;
    int taps = 0;
    int starts = 0;
    bool running = false;
    std::optional<QString> startError;

private:
    AudioFormat m_format;
    Tap m_tap;
};

// A recogniser the test drives: it records what it got and answers finish
// with what the test says, when the test says.
class FakeRecognizer : public Recognizer {
public:
    void append(const AudioBufferPtr &buffer) override
    {
        QMutexLocker l(&lock);
        appended.push_back(buffer);
    }
    QCoro::Task<Result> finish() override
    {
        ++finishes;
        auto w = Wakeup::create();
        m_finishing = w;
        if (answersAtOnce)
            w->wake();
        co_await w->wait();
        co_return Result(finalResult);
    }
    void cancel() override
    {
        ++cancels;
        if (m_finishing)
            m_finishing->wake();
    }
    void answer()
    {
        if (m_finishing)
            m_finishing->wake();
    }

    QMutex lock;
    std::vector<AudioBufferPtr> appended;
    Result finalResult;
    bool answersAtOnce = true;
    int finishes = 0;
    int cancels = 0;

private:
    std::shared_ptr<Wakeup> m_finishing;
};

// A speech stream the test drives.
class FakeStream : public SpeechStream {
public:
    void append(const AudioBufferPtr &) override { ++appended; }
    void endAudio() override { ++ends; }
    void cancel() override { ++cancels; }
    void partial(const QString &t) { emit partialResult(t); }
    void final(const QString &t, const QList<RecognizedWord> &w) { emit finalResult(t, w); }
    void end() { emit ended(); }
    int appended = 0, ends = 0, cancels = 0;
};

// A buffer of `frames` samples of one value per channel, in the format.
inline std::shared_ptr<AudioBuffer> constantBuffer(const AudioFormat &format, int frames, const std::vector<float> &values)
{
    auto b = AudioBuffer::make(format, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < format.channels; ++c) {
            const qsizetype index = format.interleaved ? qsizetype(i) * format.channels + c : qsizetype(c) * frames + i;
            const float v = values[std::size_t(c)];
            switch (format.sample) {
            case AudioFormat::Sample::float32: reinterpret_cast<float *>(b->bytes.data())[index] = v; break;
            case AudioFormat::Sample::int16: reinterpret_cast<qint16 *>(b->bytes.data())[index] = qint16(v * 32767); break;
            case AudioFormat::Sample::int32: reinterpret_cast<qint32 *>(b->bytes.data())[index] = qint32(double(v) * 2147483647.0); break;
            case AudioFormat::Sample::other: break;
            }
        }
    return b;
}

// A field that records what the controller did to it.
class FakeTarget : public DictationTarget {
public:
    DictationTarget::Kind kind() const override { return DictationTarget::Kind::text; }
    bool isAlive() const override { return alive; }
    QWindow *window() const override { return nullptr; }
    void removeTypedSpace() override { ++spacesTaken; }
    void insert(const QString &words) override { inserted << words; }
    bool alive = true;
    int spacesTaken = 0;
    QStringList inserted;
};

// Speech made by espeak-ng (a test package) into a WAVE file in `dir`; none
// when espeak-ng is missing.
inline std::optional<WavFile> spokenWav(const QString &text, const QString &dir, const QString &name = QStringLiteral("speech"))
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty())
        return std::nullopt;
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".wav");
    QProcess p;
    p.start(espeak, {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("140"),
                     QStringLiteral("-w"), path, text});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return std::nullopt;
    return WavFile::read(path);
}

} // namespace qb::test
