/*
 * Tests the way audio takes towards recognised words: WAV bytes written and parsed, resampling to
 * a lower rate, a WAV file played as an input, and the stream that turns buffers into text.
 * Streams work asynchronously, so a test appends its buffers, calls endAudio() and waits for the
 * ended signal before it looks at results. The recognition test makes its own speech with
 * espeak-ng and is skipped when that yields no file.
 */
#include "platform/speech/FileAudioInput.h"
#include "platform/speech/SpeechStream.h"
#include "platform/speech/WavFile.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

TEST(WavFile, ReadsWhatItWritesAndRefusesTheRest)
{
    std::vector<float> samples{0, 0.5f, -0.5f, 1, -1};
    const QByteArray bytes = WavFile::encode16(samples, 22050);
    const auto wav = WavFile::parse(bytes);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format.sampleRate, 22050);
    EXPECT_EQ(wav->format.channels, 1);
    EXPECT_EQ(wav->format.sample, AudioFormat::Sample::int16);
    EXPECT_EQ(wav->frames, 5);
    AudioBuffer b{wav->format, wav->frames, wav->data};
    // Sixteen-bit storage rounds to steps of about 1/32768, so values read back are compared
    // within 1e-3 rather than exactly.
    EXPECT_NEAR(b.sample(0, 1), 0.5, 1e-3);
    EXPECT_NEAR(b.sample(0, 4), -1, 1e-3);

    // A streaming writer leaves the data size open.
    QByteArray open = bytes;
    // Byte 40 is the size field of the data chunk when a 16-byte fmt chunk stands before it. With
    // 0xFFFFFFFF there, the frame count has to come from the bytes present: 10 bytes of 16-bit
    // mono make 5 frames.
    qToLittleEndian<quint32>(0xFFFFFFFFu, open.data() + 40);
    ASSERT_TRUE(WavFile::parse(open));
    EXPECT_EQ(WavFile::parse(open)->frames, 5);

    // The length 12 is given because the literal holds zero bytes, at which a plain C string would
    // end. That array is a RIFF header with no chunks after it; the 30 bytes stop inside the
    // header.
    for (const QByteArray &bad : {QByteArray(), QByteArray("RIFF\0\0\0\0WAVE", 12), QByteArray("not a wave file at all"),
                                  bytes.left(30)})
        EXPECT_FALSE(WavFile::parse(bad));
    QByteArray compressed = bytes;
    // Byte 20 holds the format tag, which is 1 for plain PCM.
    qToLittleEndian<quint16>(2, compressed.data() + 20);   // ADPCM
    EXPECT_FALSE(WavFile::parse(compressed));
}

TEST(Resampler, KeepsATonesFrequencyAndLoudness)
{
    // 440 Hz at 48 kHz to 16 kHz: a third of the samples, the same sine.
    Resampler r(48000, 16000);
    std::vector<qint16> out;
    for (int block = 0; block < 10; ++block) {
        // The phase runs on across blocks through block * 1024 + i, so a resampler that lost its
        // state between calls would leave a jump at each seam.
        std::vector<float> in(1024);
        for (int i = 0; i < 1024; ++i)
            in[std::size_t(i)] = float(0.5 * std::sin(2 * M_PI * 440 * (block * 1024 + i) / 48000.0));
        const auto part = r.process(in.data(), 1024);
        out.insert(out.end(), part.begin(), part.end());
    }
    // 10240 samples at a ratio of 3 make about 3413; the slack of 20 leaves room for samples held
    // back at the ends.
    EXPECT_NEAR(double(out.size()), 10 * 1024 / 3.0, 20);
    double worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Sample i is compared with the sine at time i / 16000, so a delay counts as an error as
        // well as a wrong pitch. One sample of shift can move the value by about 0.5 * 2 * pi *
        // 440 / 16000 = 0.086 of full scale, well past the 0.02 allowed.
        const double expected = 0.5 * std::sin(2 * M_PI * 440 * double(i) / 16000.0) * 32767;
        worst = std::max(worst, std::abs(out[i] - expected));
    }
    EXPECT_LT(worst, 0.02 * 32767);
}

TEST(FileAudioInput, PlaysTheFileThenSilence)
{
    std::vector<float> samples(5000, 0.25f);
    const auto wav = WavFile::parse(WavFile::encode16(samples, 16000));
    ASSERT_TRUE(wav);
    FileAudioInput input(*wav);
    EXPECT_EQ(input.inputFormat().sampleRate, 16000);
    // Atomic, so that the tap may run on another thread while the test polls the counts.
    std::atomic<qint64> frames{0}, loud{0};
    std::atomic<bool> ended{false};
    input.onEnded = [&] { ended = true; };
    input.installTap(1024, [&](const AudioBufferPtr &b) {
        frames += b->frameLength;
        for (int i = 0; i < b->frameLength; ++i)
            loud += b->sample(0, i) > 0.2f ? 1 : 0;
    });
    input.start();
    // Waiting for more than 6000 frames shows that buffers keep coming after the 5000 in the file.
    // Those extra frames must be quiet, or the loud count would pass 5000.
    ASSERT_TRUE(waitUntil([&] { return ended.load() && frames.load() > 6000; }, 60s));
    input.stop();
    EXPECT_EQ(loud.load(), 5000);
}

TEST(SpeechStream, NoModelNoStream)
{
    // Opening a stream for a language without a model throws when the task is run, and the
    // exception carries the sentence meant for the user.
    const auto missing = expectThrow<SpeechModelMissing>([] { runTask(SpeechStream::open(QLocale(QStringLiteral("fr_FR")))); });
    EXPECT_EQ(missing.userMessage(), QStringLiteral("Speaking isn't available in this keyboard's language yet."));
    EXPECT_TRUE(SpeechModel::forLocale(QLocale(QStringLiteral("en_GB"))).has_value());
}

// Speech made by espeak-ng, the test package, at its own rate.
std::optional<WavFile> spoken(const QString &text, const QString &dir)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty())
        return std::nullopt;
    const QString path = dir + QStringLiteral("/speech.wav");
    QProcess p;
    p.start(espeak, {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("140"),
                     QStringLiteral("-w"), path, text});
    // A program that doesn't start, runs too long or exits with an error gives nothing, and the
    // caller then skips its test instead of failing it.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return std::nullopt;
    return WavFile::read(path);
}

TEST(SpeechStream, RecognisesSpokenEnglish)
{
    QTemporaryDir dir;
    const auto wav = spoken(QStringLiteral("see you tomorrow morning"), dir.path());
    if (!wav)
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup --tests)";
    std::shared_ptr<SpeechStream> stream = runTask(SpeechStream::open(QLocale(QStringLiteral("en_US"))), 60s);
    QStringList partials;
    QString finalText;
    QList<RecognizedWord> words;
    bool ended = false;
    QObject::connect(stream.get(), &SpeechStream::partialResult, [&](const QString &t) { partials << t; });
    QObject::connect(stream.get(), &SpeechStream::finalResult, [&](const QString &t, const QList<RecognizedWord> &w) {
        finalText = t;
        words = w;
    });
    QObject::connect(stream.get(), &SpeechStream::ended, [&] { ended = true; });
    // Float mono buffers at the file's rate, as the listener hands them on.
    for (int at = 0; at < wav->frames; at += 1024) {
        // The last buffer is shorter when the frames don't divide by 1024: 2500 frames go out as
        // 1024, 1024 and 452.
        const int n = std::min(1024, wav->frames - at);
        auto b = AudioBuffer::make(AudioFormat::mono(wav->format.sampleRate), n);
        const AudioBuffer source{wav->format, wav->frames, wav->data};
        // The cast relies on the buffer holding one channel of floats with room for n frames;
        // sample() does the conversion from the file's own sample format.
        for (int i = 0; i < n; ++i)
            reinterpret_cast<float *>(b->bytes.data())[i] = source.sample(0, at + i);
        stream->append(b);
    }
    stream->endAudio();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 60s));
    // Recognition of synthetic speech varies: some words, with confidences.
    EXPECT_FALSE(finalText.isEmpty());
    EXPECT_FALSE(partials.isEmpty());
    ASSERT_FALSE(words.isEmpty());
    for (const RecognizedWord &w : words) {
        EXPECT_FALSE(w.text.contains(QLatin1Char('(')));
        // Asserted rather than expected, because the checks after it read the optional.
        ASSERT_TRUE(w.confidence);
        EXPECT_GE(*w.confidence, 0);
        EXPECT_LE(*w.confidence, 1);
    }
    // Nothing comes after the end, and a second stream reuses the decoder.
    auto again = runTask(SpeechStream::open(QLocale(QStringLiteral("en_US"))), 60s);
    bool secondEnded = false;
    QObject::connect(again.get(), &SpeechStream::ended, [&] { secondEnded = true; });
    // No audio was appended to this stream, and it must still come to its end.
    again->endAudio();
    ASSERT_TRUE(waitUntil([&] { return secondEnded; }, 60s));

    // A cancelled stream reports nothing more.
    auto cancelled = runTask(SpeechStream::open(QLocale(QStringLiteral("en_US"))), 60s);
    bool anything = false;
    QObject::connect(cancelled.get(), &SpeechStream::finalResult, [&] { anything = true; });
    QObject::connect(cancelled.get(), &SpeechStream::ended, [&] { anything = true; });
    // The end is asked for before the cancel, so its work may already be queued; neither signal
    // may get through even then.
    cancelled->endAudio();
    cancelled->cancel();
    // The speech thread runs its jobs in order: once a later stream ended,
    // the cancelled one's end has been through too.
    auto later = runTask(SpeechStream::open(QLocale(QStringLiteral("en_US"))), 60s);
    bool laterEnded = false;
    QObject::connect(later.get(), &SpeechStream::ended, [&] { laterEnded = true; });
    later->endAudio();
    ASSERT_TRUE(waitUntil([&] { return laterEnded; }, 60s));
    EXPECT_FALSE(anything);
}

} // namespace
