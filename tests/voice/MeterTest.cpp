/*
 * Checks the ring that keeps the newest audio samples and the meter that fills a left and a right
 * ring from an audio input. Ring positions count the samples written since the last clear, so a
 * window is named by where it ends. The meter opens a new input when it starts from rest, passes
 * buffers to its handlers and rings, and gives analysis, level and stereo cues when read.
 */
#include "VoiceTestSupport.h"

#include "voice/VoiceMeter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Each value tells its own position, so a slice can be checked by its numbers: ramp(3, 2) is {3,
// 4}.
std::vector<float> ramp(qint64 from, qint64 n)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (qint64 i = 0; i < n; ++i)
        v[std::size_t(i)] = float(from + i);
    return v;
}

TEST(SampleRing, WritesAndReads)
{
    SampleRing r;
    r.reset(48000);
    EXPECT_TRUE(r.latest(10).first.empty());
    const auto first = ramp(0, 5);
    r.write(first.data(), 5);
    // More asked than held: what is held, oldest first.
    EXPECT_EQ(r.latest(10).first, ramp(0, 5));
    EXPECT_EQ(r.latest(2).first, ramp(3, 2));
    EXPECT_EQ(r.latest(10).second, 48000);
    // The first number is the end position, not the start: samples 2, 3 and 4 end at 5.
    EXPECT_EQ(r.window(5, 3), ramp(2, 3));
    EXPECT_EQ(r.window(4, 2), ramp(2, 2));
    EXPECT_FALSE(r.window(6, 1));    // ends after the newest sample
    EXPECT_FALSE(r.window(5, 6));    // reaches further back than held
    EXPECT_FALSE(r.window(5, 0));

    // More than the capacity: the newest only, the whole count in total.
    const qint64 n = SampleRing::capacity + 1000;
    const auto big = ramp(100, n);
    SampleRing full;
    full.write(big.data(), n);
    EXPECT_EQ(full.filled(), SampleRing::capacity);
    EXPECT_EQ(full.total(), n);
    EXPECT_EQ(full.latest(3).first, ramp(100 + n - 3, 3));
    // Across the wrap point.
    const auto more = ramp(100 + n, 10);
    full.write(more.data(), 10);
    // Ten old samples and the ten new ones, so the read goes across the join: it starts at 100 + n
    // - 10.
    EXPECT_EQ(full.latest(20).first, ramp(100 + n - 10, 20));
    EXPECT_EQ(full.window(full.total(), 4), ramp(100 + n + 6, 4));
    full.clear();
    EXPECT_EQ(full.total(), 0);
    EXPECT_EQ(full.rate(), 0);
}

TEST(VoiceMeter, StartStopAndReads)
{
    FakeInput *input = nullptr;
    AudioFormat format = AudioFormat::mono(16000);
    bool allowed = true;
    // Both callbacks take the locals by reference, so a change to format or allowed counts from
    // the next start on.
    VoiceMeter meter(
        [&] {
            auto in = std::make_unique<FakeInput>(format);
            // Borrowed: the meter owns the input, and each start that opens one sets this pointer
            // anew.
            input = in.get();
            return in;
        },
        [&]() -> QCoro::Task<bool> { co_return allowed; });
    int runs = 0;
    QObject::connect(&meter, &VoiceMeter::isRunningChanged, [&] { ++runs; });
    meter.stop();   // stopped: nothing
    EXPECT_EQ(runs, 0);
    runTask(meter.start());
    ASSERT_TRUE(meter.isRunning());
    EXPECT_FALSE(meter.isStereo());
    FakeInput *first = input;
    runTask(meter.start());   // running: nothing
    EXPECT_EQ(input, first);

    std::atomic<int> handled{0};
    const QUuid id = meter.addHandler([&](const AudioBufferPtr &) { ++handled; });
    input->push(constantBuffer(format, 512, {0.5f}));
    EXPECT_FALSE(meter.analysis());   // fewer than 1024 samples
    input->push(constantBuffer(format, 512, {0.5f}));
    ASSERT_TRUE(meter.analysis());
    EXPECT_NEAR(meter.level(), 0.5, 1e-6);
    // One channel fills both rings; no stereo frame.
    EXPECT_EQ(meter.left().total(), meter.right().total());
    EXPECT_FALSE(meter.stereoFrame());
    EXPECT_EQ(meter.recent(0.01).first.size(), 160u);
    EXPECT_EQ(meter.recentPair(0.01).first.size(), 160u);
    EXPECT_EQ(handled.load(), 2);
    meter.removeHandler(id);
    meter.removeHandler(QUuid::createUuid());
    input->push(constantBuffer(format, 16, {0.5f}));
    EXPECT_EQ(handled.load(), 2);

    meter.stop();
    EXPECT_FALSE(meter.isRunning());
    EXPECT_EQ(meter.recent(1).first.size(), 0u);
    // One start and one stop: the repeated start and the early stop gave no signal.
    EXPECT_EQ(runs, 2);

    // Two channels: the second goes to the right ring.
    format = {48000, 2, AudioFormat::Sample::float32, true};
    runTask(meter.start());
    EXPECT_TRUE(meter.isStereo());
    input->push(constantBuffer(format, 1024, {0.25f, -0.5f}));
    EXPECT_EQ(meter.right().latest(1).first, std::vector<float>{-0.5f});
    ASSERT_TRUE(meter.stereoFrame());
    // The right channel is stronger, 0.5 against 0.25, and gives a positive level cue; the sign
    // flips below without new audio.
    EXPECT_GT(meter.stereoFrame()->cues.level, 0);
    meter.channelSign = -1;
    EXPECT_LT(meter.stereoFrame()->cues.level, 0);
    meter.stop();

    allowed = false;
    EXPECT_EQ(expectThrow<VoiceMeter::Failure>([&] { runTask(meter.start()); }).error, VoiceMeter::MeterError::permissionDenied);
    allowed = true;
    format = AudioFormat{0, 0};
    EXPECT_EQ(expectThrow<VoiceMeter::Failure>([&] { runTask(meter.start()); }).error, VoiceMeter::MeterError::noInput);
    EXPECT_FALSE(meter.isRunning());
}

} // namespace
