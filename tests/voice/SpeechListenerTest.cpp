/*
 * Drives speech capture and recognition over fakes, so that no real microphone, model or waiting
 * time is involved. A Rig supplies the services a listener asks for: its input, the microphone
 * permission and a recogniser per locale. Tests start a listener, push buffers through the fake
 * input, deliver text through the stored update callbacks, and then finish or cancel. The later
 * tests work one level lower and give two recogniser classes a fake stream, to check how partial
 * and final results combine and what ends the wait in finish. Asynchronous calls run through
 * runTask, settle and waitUntil.
 */
#include "VoiceTestSupport.h"

#include "voice/SpeechListener.h"
#include "voice/StreamRecognizers.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out << QString::fromLatin1(i);
    return out;
}

// Candidates come from the setting alone if there is one, else from the keyboard, then the
// preferred languages. Locales with the same key count once and the first wins: en-US is dropped
// after en-GB, and fr-FR after fr. Three is the limit, so es-ES falls away. In the cases without
// English and with room left, en-US is added at the end. The two Chinese scripts have different
// keys, so both stay.
TEST(SpeechListenerLocales, Candidates)
{
    struct Case {
        const char *name;
        QString setting;
        QStringList keyboard, preferred, expected;
    };
    const std::vector<Case> cases{
        {"a setting names exactly one", QStringLiteral("ja-JP"), list({"de"}), list({"en-GB"}), list({"ja-JP"})},
        {"keyboard and en-US share a key", {}, list({"en"}), list({"en-US"}), list({"en"})},
        {"three at most, first of each key", {}, list({"fr"}), list({"en-GB", "en-US", "fr-FR", "de-DE", "es-ES"}),
         list({"fr", "en-GB", "de-DE"})},
        {"German keyboard", {}, list({"de"}), list({"en-GB", "de"}), list({"de", "en-GB"})},
        {"no keyboard", {}, {}, {}, list({"en-US"})},
        {"two Chinese scripts", {}, list({"zh-Hans"}), list({"zh-Hant-TW"}), list({"zh-Hans", "zh-Hant-TW", "en-US"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpeechListener::candidateLocales(c.setting, c.keyboard, c.preferred), c.expected) << c.name;
}

TEST(SpeechListenerAudio, MonoAndLevel)
{
    // A stereo, interleaved 16-bit input gives channel 0 alone, scaled by 2^-15.
    const AudioFormat stereo{48000, 2, AudioFormat::Sample::int16, true};
    auto buffer = AudioBuffer::make(stereo, 4);
    auto *s = reinterpret_cast<qint16 *>(buffer->bytes.data());
    // The second channel is -1 throughout, so a sample taken from it, or mixed in from it, would
    // show in the results. 16384 / 32768 gives 0.5, and the largest value stays just under 1.
    const qint16 values[8] = {16384, -1, -16384, -1, 32767, -1, 0, -1};
    std::copy(values, values + 8, s);
    const AudioBufferPtr mono = SpeechListener::monoBuffer(buffer);
    ASSERT_TRUE(mono);
    EXPECT_TRUE(mono->format.isMonoFloat());
    ASSERT_EQ(mono->frameLength, 4);
    const float *m = mono->floatData();
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[1], -0.5f);
    EXPECT_FLOAT_EQ(m[2], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(m[3], 0.0f);
    // A mono float buffer goes through as it is.
    AudioBufferPtr already = constantBuffer(AudioFormat::mono(16000), 8, {0.25f});
    // The same pointer comes back, so no copy is made. Whoever holds the result shares the buffer
    // with the caller.
    EXPECT_EQ(SpeechListener::monoBuffer(already).get(), already.get());
    // A kind that cannot be read gives nothing.
    EXPECT_FALSE(SpeechListener::monoBuffer(AudioBuffer::make({16000, 1, AudioFormat::Sample::other, false}, 4)));

    // Silence must give exactly 0, although its level in decibels would be minus infinity.
    EXPECT_EQ(SpeechListener::level(constantBuffer(AudioFormat::mono(16000), 1024, {0.0f})), 0.0f);
    auto square = AudioBuffer::make(AudioFormat::mono(16000), 1024);
    // The sign flips every 8 samples but the magnitude stays 1, so the root mean square is exactly
    // 1, the top of the scale.
    for (int i = 0; i < 1024; ++i)
        reinterpret_cast<float *>(square->bytes.data())[i] = (i / 8) % 2 ? 1.0f : -1.0f;
    EXPECT_FLOAT_EQ(SpeechListener::level(square), 1.0f);
    // -25 dBFS is half way.
    EXPECT_NEAR(SpeechListener::level(constantBuffer(AudioFormat::mono(16000), 256, {float(std::pow(10.0, -25.0 / 20))})), 0.5, 1e-4);
    EXPECT_EQ(SpeechListener::level(AudioBuffer::make(stereo, 16)), 0.0f);   // no float data
}

// A listener over fakes: one input, recognisers made per locale as told.
struct Rig {
    // Points into the input that the listener owns, so it is valid only while that listener lives.
    // It is set when makeInput runs, and a later listener on the same rig replaces it.
    FakeInput *input = nullptr;
    bool microphone = true;
    int microphoneAsks = 0;
    std::map<QString, std::function<std::shared_ptr<Recognizer>()>> recognizers;   // absent: unsupported
    // The latest update callback for each locale. Another start with the same locale overwrites
    // the entry, so a test that reuses the rig reaches the current listener and not an earlier
    // one.
    std::map<QString, SpeechServices::AnalyzerUpdate> updates;
    // Shared with the listener, so a test can still inspect a recogniser after finish or cancel
    // has let go of it.
    std::vector<std::shared_ptr<FakeRecognizer>> made;
    int engines = 0;

    // The callbacks capture this rig by pointer. The rig must therefore stay in place and outlive
    // the listener, which is why the tests declare it first.
    SpeechServices services(AudioFormat format = AudioFormat{48000, 1, AudioFormat::Sample::float32, true})
    {
        SpeechServices s;
        s.makeInput = [this, format] {
            auto in = std::make_unique<FakeInput>(format);
            // The raw pointer is taken before ownership passes to the caller with the return.
            input = in.get();
            ++engines;
            return in;
        };
        s.microphoneAllowed = [this]() -> QCoro::Task<bool> {
            ++microphoneAsks;
            co_return microphone;
        };
        s.makeAnalyzer = [this](QString locale, AudioFormat, SpeechServices::AnalyzerUpdate update)
            -> QCoro::Task<std::shared_ptr<Recognizer>> {
            const auto it = recognizers.find(locale);
            // A locale without an entry counts as unsupported. The throw happens inside a
            // coroutine, so it reaches the listener when it awaits the task.
            if (it == recognizers.end())
                throw SpeechFailure(SpeechFailure::Kind::languageUnavailable);
            updates[locale] = update;
            co_return it->second();
        };
        return s;
    }
    // Returns a factory, not a recogniser: each call makes a new fake and records it in made. The
    // result is copied into the factory, so the same one can serve several listeners.
    std::function<std::shared_ptr<Recognizer>()> fake(std::optional<Recognizer::Result> result = {})
    {
        return [this, result] {
            auto r = std::make_shared<FakeRecognizer>();
            if (result)
                r->finalResult = *result;
            made.push_back(r);
            return r;
        };
    }
};

SpeechFailure::Kind failureOf(const std::function<void()> &f)
{
    return expectThrow<SpeechFailure>(f).kind();
}

TEST(SpeechListenerStart, Failures)
{
    {
        Rig rig;
        rig.microphone = false;
        SpeechListener l(rig.services());
        // Refused permission has to stop the start before the input runs or gets a tap.
        EXPECT_EQ(failureOf([&] { runTask(l.start(list({"en-US"}), {}, {})); }), SpeechFailure::Kind::microphoneDenied);
        EXPECT_EQ(rig.input->starts, 0);
        EXPECT_FALSE(rig.input->hasTap());
    }
    // An input without a sample rate, or without channels, counts as no input. Zero there could
    // not be used to size or convert buffers.
    for (const AudioFormat &none : {AudioFormat{0, 1}, AudioFormat{48000, 0}}) {
        Rig rig;
        SpeechListener l(rig.services(none));
        EXPECT_EQ(failureOf([&] { runTask(l.start(list({"en-US"}), {}, {})); }), SpeechFailure::Kind::noInput);
    }
    {
        Rig rig;
        SpeechListener l(rig.services());
        // An empty list of locales reports the same kind as an absent input.
        EXPECT_EQ(failureOf([&] { runTask(l.start({}, {}, {})); }), SpeechFailure::Kind::noInput);
    }
    {
        Rig rig;   // nothing supported
        SpeechListener l(rig.services());
        EXPECT_EQ(failureOf([&] { runTask(l.start(list({"fr", "de"}), {}, {})); }), SpeechFailure::Kind::languageUnavailable);
        EXPECT_EQ(rig.input->starts, 0);
    }
    {
        Rig rig;   // one language fails otherwise: that error wins over unsupported ones
        rig.recognizers[QStringLiteral("de")] = []() -> std::shared_ptr<Recognizer> {
            throw Error(QStringLiteral("The model download failed."), QStringLiteral("test"));
        };
        SpeechListener l(rig.services());
        // The failing language stands between two unsupported ones, so the outcome cannot come
        // from simply keeping the first or the last error.
        const Error e = expectThrow<Error>([&] { runTask(l.start(list({"fr", "de", "it"}), {}, {})); });
        EXPECT_EQ(e.userMessage(), QStringLiteral("The model download failed."));
    }
    {
        Rig rig;   // the engine's own start error comes through unchanged
        rig.recognizers[QStringLiteral("en-US")] = rig.fake();
        SpeechListener l(rig.services());
        // The input already exists here, before start is called, because the listener makes it in
        // its constructor. That is what lets a test prepare a failure in advance.
        rig.input->startError = QStringLiteral("The microphone is busy.");
        const Error e = expectThrow<Error>([&] { runTask(l.start(list({"en-US"}), {}, {})); });
        EXPECT_EQ(e.userMessage(), QStringLiteral("The microphone is busy."));
        // After a failed engine start the listener must not count as started, even though its
        // recogniser had been made.
        EXPECT_FALSE(l.isStarted());
    }
}

TEST(SpeechListenerRun, OnlySupportedLanguagesRunAndTheBestTextStreams)
{
    Rig rig;
    rig.recognizers[QStringLiteral("en-GB")] = rig.fake(Recognizer::Result{QStringLiteral("see you tomorrow"), 0.8});
    SpeechListener l(rig.services({48000, 2, AudioFormat::Sample::int16, true}));
    QStringList texts;
    std::vector<float> levels;
    // French has no recogniser in the rig. It is dropped without an error because en-GB can run.
    runTask(l.start(list({"fr", "en-GB"}), [&](const QString &t) { texts << t; }, [&](float v) { levels.push_back(v); }));
    ASSERT_TRUE(l.isStarted());
    ASSERT_EQ(l.recognizerCount(), 1);
    // The one that runs is entry 0, whatever its place among the candidates.
    ASSERT_EQ(l.heard().size(), 1);
    // The region is cut off: en-GB is reported as en.
    EXPECT_EQ(l.heard()[0].language, QStringLiteral("en"));
    EXPECT_EQ(rig.input->tapFrames, 1024);

    // The buffer goes in as stereo 16-bit, like the input's format, and must reach the recogniser
    // as mono float.
    rig.input->push(constantBuffer({48000, 2, AudioFormat::Sample::int16, true}, 1024, {0.5f, -0.5f}));
    settle();
    ASSERT_EQ(rig.made[0]->appended.size(), 1u);
    EXPECT_TRUE(rig.made[0]->appended[0]->format.isMonoFloat());
    ASSERT_EQ(levels.size(), 1u);
    // An amplitude of 0.5 is about -6 dB. On a straight line from 0.5 at -25 dB to 1 at 0 dB that
    // is near 0.88, hence the limit of 0.8.
    EXPECT_GT(levels[0], 0.8f);

    rig.updates[QStringLiteral("en-GB")](QStringLiteral("see you"), std::nullopt);
    EXPECT_EQ(texts, list({"see you"}));

    // The recogniser's final result replaces the shorter text that the update had delivered.
    EXPECT_EQ(runTask(l.finish()), QStringLiteral("see you tomorrow"));
    // The language can still be asked for after finish, although the recognisers have been
    // released and the count is back to 0.
    EXPECT_EQ(l.heardLanguage(), QStringLiteral("en"));
    EXPECT_FALSE(rig.input->running);
    EXPECT_EQ(l.recognizerCount(), 0);
}

TEST(SpeechListenerRun, FinishKeepsUpdatesAndEmptyResults)
{
    Rig rig;
    rig.recognizers[QStringLiteral("en-US")] = rig.fake(Recognizer::Result{QString(), std::nullopt});
    rig.recognizers[QStringLiteral("de")] = rig.fake(Recognizer::Result{QString(), std::nullopt});
    {
        SpeechListener l(rig.services());
        runTask(l.start(list({"en-US", "de"}), {}, {}));
        // Nothing heard anywhere: an empty text and no language.
        EXPECT_EQ(runTask(l.finish()), QString());
        EXPECT_FALSE(l.heardLanguage());
    }
    {
        SpeechListener l(rig.services());
        // Both handlers are empty, so the listener has to check them before it reports text or
        // levels.
        runTask(l.start(list({"en-US"}), {}, {}));
        // A final result without text keeps what the updates delivered.
        rig.updates[QStringLiteral("en-US")](QStringLiteral("good morning"), 0.7);
        EXPECT_EQ(runTask(l.finish()), QStringLiteral("good morning"));
        // The empty final result overwrites neither the text nor the confidence of 0.7 that came
        // with the update.
        EXPECT_EQ(l.heard()[0].confidence, 0.7);
    }
}

TEST(SpeechListenerRun, CancelAndOverlaps)
{
    Rig rig;
    rig.recognizers[QStringLiteral("en-US")] = rig.fake();
    {
        SpeechListener l(rig.services());
        QStringList texts;
        runTask(l.start(list({"en-US"}), [&](const QString &t) { texts << t; }, {}));
        auto update = rig.updates[QStringLiteral("en-US")];
        l.cancel();
        EXPECT_FALSE(rig.input->running);
        // Cancel stops the input, drops the recognisers and cancels each one once. The buffer
        // pushed afterwards must not reach the old recogniser, which made still keeps alive for
        // this check.
        EXPECT_EQ(l.recognizerCount(), 0);
        EXPECT_EQ(rig.made.back()->cancels, 1);
        rig.input->push(constantBuffer(AudioFormat::mono(48000), 1024, {0.1f}));   // the tap is gone
        EXPECT_TRUE(rig.made.back()->appended.empty());
    }
    {
        // Cancel after a start that failed with a failure of ours touches nothing.
        Rig none;
        SpeechListener l(none.services());
        EXPECT_THROW(runTask(l.start(list({"xx"}), {}, {})), SpeechFailure);
        l.cancel();
        EXPECT_EQ(none.input->starts, 0);
    }
    {
        // Finish while the start still sets languages up: an empty text at
        // once; the start then goes on and starts capture.
        Rig slow;
        // Holds the start inside makeAnalyzer until the test wakes it, which makes the overlap
        // with finish certain and not a matter of timing.
        auto gate = Wakeup::create();
        SpeechServices s = slow.services();
        // Replaced before the listener is built from these services; the input and the permission
        // still come from the rig.
        s.makeAnalyzer = [&slow, gate](QString, AudioFormat, SpeechServices::AnalyzerUpdate) -> QCoro::Task<std::shared_ptr<Recognizer>> {
            co_await gate->wait();
            // The first call builds the factory and the second makes the recogniser.
            co_return slow.fake()();
        };
        SpeechListener l(s);
        bool started = false;
        const QStringList locales = list({"en-US"});
        // The closure stays in a named variable because a coroutine lambda reads its captures from
        // the closure object, not from its own frame. A temporary would be gone when the coroutine
        // resumes.
        auto starting = [&]() -> QCoro::Task<void> {
            co_await l.start(locales, SpeechListener::TextHandler(), SpeechListener::LevelHandler());
            started = true;
        };
        auto task = starting();
        settle();
        // Finish has nothing to collect yet and returns at once. It does not call off the pending
        // start, so capture begins once the gate opens and the cancel below has to end it.
        EXPECT_EQ(runTask(l.finish()), QString());
        gate->wake();
        ASSERT_TRUE(waitUntil([&] { return started; }));
        EXPECT_TRUE(slow.input->running);
        l.cancel();
    }
}

// ---------------------------------------------------------------------------

TEST(AnalyzerRecognizer, TakesPartialAndFinalResults)
{
    auto stream = std::make_shared<FakeStream>();
    std::vector<std::pair<QString, std::optional<double>>> reports;
    AnalyzerRecognizer r(stream, [&](const QString &t, std::optional<double> c) { reports.push_back({t, c}); });
    stream->partial(QStringLiteral("A"));
    stream->partial(QStringLiteral("B"));
    stream->final(QStringLiteral("C"), {{QStringLiteral("C"), 0.6}});
    // A partial result replaces the partial before it, while a final one is kept and later text is
    // added to it: A, B, C, then CD. The confidence stays at 0.6 because partial text brings none.
    stream->partial(QStringLiteral("D"));
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], std::make_pair(QStringLiteral("A"), std::optional<double>()));
    EXPECT_EQ(reports[1], std::make_pair(QStringLiteral("B"), std::optional<double>()));
    EXPECT_EQ(reports[2], std::make_pair(QStringLiteral("C"), std::optional<double>(0.6)));
    EXPECT_EQ(reports[3], std::make_pair(QStringLiteral("CD"), std::optional<double>(0.6)));

    // Characters weigh: 0.8 over five and nothing over three is 0.8.
    AnalyzerRecognizer weighed(std::make_shared<FakeStream>(), {});
    EXPECT_EQ(weighed.take(QStringLiteral("hello th"), {{5, 0.8}, {3, std::nullopt}}, true).confidence, 0.8);
    // The recogniser keeps its totals between calls. The five characters at 0.8 from the line
    // above still count, so this gives (4.0 + 0.4) / 7, about 0.629.
    EXPECT_EQ(weighed.take(QStringLiteral("xy"), {{2, 0.2}}, true).confidence, (0.8 * 5 + 0.2 * 2) / 7);
    // Runs of words joined by spaces.
    const auto runs = AnalyzerRecognizer::runsOf({{QStringLiteral("see"), 0.5}, {QStringLiteral("you"), std::nullopt}});
    // Two words make three runs, because the joining space is a run of its own. It has no
    // confidence and so does not weigh in the mean.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].length, 3);
    EXPECT_EQ(runs[1].confidence, std::nullopt);
    EXPECT_EQ(runs[2].length, 3);
}

TEST(AnalyzerRecognizer, FinishWaitsForTheResultsToEnd)
{
    auto stream = std::make_shared<FakeStream>();
    AnalyzerRecognizer r(stream, {});
    bool done = false;
    Recognizer::Result result;
    auto finishing = [&]() -> QCoro::Task<void> {
        result = co_await r.finish();
        done = true;
    };
    auto task = finishing();
    settle();
    // Finish has told the stream to end once, but still waits, since results may arrive after
    // that. The text delivered below would be lost if it returned here.
    EXPECT_EQ(stream->ends, 1);
    EXPECT_FALSE(done);
    stream->final(QStringLiteral("on friday"), {{QStringLiteral("on"), 0.5}, {QStringLiteral("friday"), 1.0}});
    stream->end();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(result.text, QStringLiteral("on friday"));
    // The space has no confidence, so 8 of the 9 characters weigh: (1 + 6) / 8 = 0.875.
    EXPECT_DOUBLE_EQ(*result.confidence, (0.5 * 2 + 1.0 * 6) / 8);

    // Never a result: empty text, no confidence; a cancel ends the wait.
    auto quiet = std::make_shared<FakeStream>();
    AnalyzerRecognizer silent(quiet, {});
    bool ended = false;
    auto waiting = [&]() -> QCoro::Task<void> {
        result = co_await silent.finish();
        ended = true;
    };
    auto t2 = waiting();
    settle();
    // No result and no end will come from this stream, so without the cancel finish would wait
    // forever.
    silent.cancel();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(result.text, QString());
    EXPECT_FALSE(result.confidence);
    EXPECT_EQ(quiet->cancels, 1);
}

TEST(AnalyzerRecognizer, ConvertedBufferCapacity)
{
    // 1024 frames at 48 kHz become 341.3 at 16 kHz. Rounded up to 342 and with 16 spare frames,
    // that is 358; at 16 kHz the count stays at 1024 and the spare frames make it 1040.
    EXPECT_EQ(SpeechStream::outputCapacity(1024, 48000), 358);
    EXPECT_EQ(SpeechStream::outputCapacity(1024, 16000), 1040);
}

TEST(LegacyRecognizer, EndsAtTheFinalResultTheTimeOutOrACancel)
{
    // Time moves only when a test advances it, so the limit of 2 s can be checked to the
    // millisecond without waiting.
    ManualClock clock;
    // One way for finish to end. The before step prepares the stream, and during acts while finish
    // is waiting; it is empty where finish should return by itself.
    struct Case {
        const char *name;
        std::function<void(FakeStream &, LegacyRecognizer &)> before;   // before finish
        std::function<void(FakeStream &, LegacyRecognizer &, ManualClock &)> during;
        QString text;
    };
    const std::vector<Case> cases{
        {"a final result before finish returns at once",
         [](FakeStream &s, LegacyRecognizer &) { s.final(QStringLiteral("all done"), {}); }, {}, QStringLiteral("all done")},
        {"no final result: the latest partial after 2 s",
         [](FakeStream &s, LegacyRecognizer &) { s.partial(QStringLiteral("half way")); },
         [](FakeStream &, LegacyRecognizer &, ManualClock &c) { c.advance(std::chrono::milliseconds(1999)); },
         QStringLiteral("half way")},
        {"cancel while finish waits",
         [](FakeStream &s, LegacyRecognizer &) { s.partial(QStringLiteral("so far")); },
         [](FakeStream &, LegacyRecognizer &r, ManualClock &) { r.cancel(); }, QStringLiteral("so far")},
        {"an ended task without a final result",
         [](FakeStream &s, LegacyRecognizer &) { s.partial(QStringLiteral("cut")); },
         [](FakeStream &s, LegacyRecognizer &, ManualClock &) { s.end(); }, QStringLiteral("cut")},
    };
    for (const Case &c : cases) {
        auto stream = std::make_shared<FakeStream>();
        QStringList updates;
        LegacyRecognizer r(stream, [&](const QString &t) { updates << t; }, clock.sleep());
        c.before(*stream, r);
        bool done = false;
        Recognizer::Result result;
        auto finishing = [&]() -> QCoro::Task<void> {
            result = co_await r.finish();
            done = true;
        };
        auto task = finishing();
        // Lets finish reach its wait before during acts. The clock should not move before the
        // time-out has begun to run.
        settle();
        if (c.during) {
            c.during(*stream, r, clock);
            // The case's name decides this step, so renaming it without "2 s" would leave the
            // clock at 1999 ms. The last millisecond completes the 2 s, and finish then returns
            // the latest partial text.
            if (std::string(c.name).find("2 s") != std::string::npos) {
                EXPECT_FALSE(done) << "not before 2 s";
                clock.advance(std::chrono::milliseconds(1));
            }
        }
        ASSERT_TRUE(waitUntil([&] { return done; })) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_FALSE(result.confidence);
        // The stream is told to end exactly once on each path, also when the final result came
        // before finish or when cancel broke the wait.
        EXPECT_EQ(stream->ends, 1);
        EXPECT_FALSE(updates.isEmpty());
        // The end can be reported from several sides, such as the time-out and the stream, so
        // marking it again has to be harmless.
        r.markDone();   // a second end changes nothing
        EXPECT_TRUE(r.isDone());
    }
}

TEST(LegacyRecognizer, SpeechRecognitionDenied)
{
    auto denied = []() -> QCoro::Task<bool> { co_return false; };
    // The permission callback answers no, which must give its own kind of failure, distinct from a
    // language that is not supported. The second call passes no callback and fails on the unknown
    // locale.
    EXPECT_EQ(failureOf([&] { runTask(LegacyRecognizer::make(QStringLiteral("en-US"), {}, denied)); }),
              SpeechFailure::Kind::speechDenied);
    EXPECT_EQ(failureOf([&] { runTask(LegacyRecognizer::make(QStringLiteral("xx-YY"), {})); }),
              SpeechFailure::Kind::languageUnavailable);
}

} // namespace
