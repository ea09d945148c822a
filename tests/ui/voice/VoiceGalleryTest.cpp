/*
 * Pictures the voice display and the orbs for the gallery, in the light and the dark look, and
 * checks the phases and headlines on the way. A real dictation and listener run on fake parts; a
 * key press, pushed sound levels and a release take them from phase to phase. Each picture is then
 * made from a view laid over that dictation. Orbs are given a clock held by the test and drawn
 * frame by frame, so their motion has run for a set time before the picture is taken.
 */
#include "voice/VoiceTestSupport.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Palette.h"
#include "ui/voice/VoiceHUD.h"
#include "ui/voice/VoiceRing.h"
#include "voice/SpeechListener.h"

#include "support/Gallery.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using Kind = VoiceDictation::Phase::Kind;

namespace {

// A dictation driven by hand: a fake field, input and recogniser.
struct Driven {
    ManualClock clock;
    std::shared_ptr<FakeTarget> field = std::make_shared<FakeTarget>();
    // Borrowed: the listener owns the input. Null until the listener has asked for one, so
    // levels() needs a begin() that got that far.
    FakeInput *input = nullptr;
    // Filled in when the analyzer is made; a test calls it to play the recogniser reporting text.
    // It stays unset when fails is set.
    SpeechServices::AnalyzerUpdate update;
    std::shared_ptr<FakeRecognizer> recognizer;
    // Read when the analyzer is made, so it has to be set before begin().
    std::optional<SpeechFailure::Kind> fails;
    // Declared last and so destroyed first, while the clock, field and input its callbacks use are
    // still there.
    std::unique_ptr<VoiceDictation> dictation;

    // The callbacks capture this, so a Driven must stay where it was built.
    Driven()
    {
        VoiceDictation::Parts parts;
        parts.sleep = clock.sleep();
        parts.findTarget = [this](QWindow *) { return std::static_pointer_cast<DictationTarget>(field); };
        parts.candidateLocales = [](const QString &) { return QStringList{QStringLiteral("en-US")}; };
        parts.makeListener = [this] {
            SpeechServices s;
            s.makeInput = [this] {
                auto in = std::make_unique<FakeInput>(AudioFormat::mono(16000));
                input = in.get();
                return in;
            };
            s.microphoneAllowed = []() -> QCoro::Task<bool> { co_return true; };
            s.makeAnalyzer = [this](QString, AudioFormat, SpeechServices::AnalyzerUpdate u) -> QCoro::Task<std::shared_ptr<Recognizer>> {
                // Thrown inside the coroutine, the failure reaches the listener as a failed start
                // and the dictation ends in its failed phase.
                if (fails)
                    throw SpeechFailure(*fails);
                update = u;
                recognizer = std::make_shared<FakeRecognizer>();
                // The answer is held back, so that after release() the dictation stays in the
                // finishing phase and can be pictured there.
                recognizer->answersAtOnce = false;
                co_return std::shared_ptr<Recognizer>(recognizer);
            };
            return std::make_shared<SpeechListener>(s);
        };
        dictation = std::make_unique<VoiceDictation>(parts);
    }
    // Dictation starts on a held space key: the press alone isn't enough, so the manual clock is
    // moved by the full hold time before the pending tasks are run.
    void begin()
    {
        const QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        dictation->handleKey(nullptr, &down);
        clock.advance(VoiceDictation::holdTime);
        settle();
    }
    void levels(std::initializer_list<float> values)
    {
        for (float v : values) {
            // A level from 0 to 1 is spread over 50 decibels and turned into an amplitude: 0.8
            // gives -10 dB, about 0.32, and 1 gives full scale. Each buffer of 1024 frames lasts
            // 64 ms at 16000 Hz.
            input->push(constantBuffer(AudioFormat::mono(16000), 1024, {float(std::pow(10.0, (v * 50 - 50) / 20))}));
            settle(3);
        }
    }
    void release()
    {
        const QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        dictation->handleKey(nullptr, &up);
        settle();
    }
};

class VoiceGallery : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the look: true is dark. It also ends up in the picture's name, so the
    // two runs don't overwrite each other.
    bool dark() const { return GetParam(); }
    QString suffix() const { return dark() ? QStringLiteral("-dark") : QStringLiteral("-light"); }
    QColor backdrop() const { return dark() ? QColor(30, 30, 30) : QColor(236, 236, 236); }

    // The display as it floats over a window of the appearance.
    // The display as it floats over a window of the appearance; the view
    // stays up until the caller drops its parent, or the next shot.
    VoiceHUDView *shoot(Driven &d, const QString &name, bool reduced = false)
    {
        d.dictation->setPillShown(true);
        m_ground = std::make_unique<QWidget>();
        QWidget &ground = *m_ground;
        ground.setAutoFillBackground(true);
        QPalette pal = ground.palette();
        pal.setColor(QPalette::Window, backdrop());
        ground.setPalette(pal);
        auto *layout = new QVBoxLayout(&ground);
        layout->setContentsMargins(40, 30, 40, 30);
        auto *view = new VoiceHUDView(d.dictation.get(), [reduced] { return reduced; });
        layout->addWidget(view);
        ground.resize(600, 124);
        ground.show();
        // The microphone's tint is awaited, so the picture isn't taken while it is still changing.
        if (reduced && d.dictation->phase().kind == Kind::listening) {
            EXPECT_TRUE(waitUntil([&] { return view->microphoneTint() == 1.0; }));
        }
        if (VoiceRing *orb = view->orb()) {
            // The orb's clock is replaced before its first frame here; 90 frames of 1/60 second
            // then let it move for 1.5 seconds.
            m_t = 1000;
            orb->now = [this] { return m_t; };
            for (int i = 0; i < 90; ++i) {
                m_t += 1.0 / 60;
                orb->drawFrame();
            }
        }
        EXPECT_FALSE(renderToGallery(&ground, QStringLiteral("voice-hud-") + name + suffix()).isEmpty());
        return view;
    }
    void TearDown() override { m_ground.reset(); }

private:
    std::unique_ptr<QWidget> m_ground;
    double m_t = 0;
};

TEST_P(VoiceGallery, Display)
{
    {
        Driven d;
        d.begin();
        ASSERT_EQ(d.dictation->phase().kind, Kind::listening);
        d.levels({0.2f, 0.5f, 0.8f, 0.6f, 0.9f, 0.7f, 0.4f, 0.8f, 0.95f});
        d.update(QStringLiteral("Thanks for the notes, I will send the quarterly report to the whole team on Friday"), std::nullopt);
        shoot(d, QStringLiteral("listening"));
    }
    {
        Driven d;
        d.begin();
        shoot(d, QStringLiteral("listening-empty"));
    }
    {
        Driven d;
        d.begin();
        d.levels({0.3f, 0.6f, 0.5f});
        d.release();
        ASSERT_EQ(d.dictation->phase().kind, Kind::finishing);
        shoot(d, QStringLiteral("finishing"));
    }
    // Each failure is read whole from its first word, however long.
    using F = SpeechFailure::Kind;
    for (const auto &[kind, picture] : {std::pair{F::languageUnavailable, "failed"}, std::pair{F::microphoneDenied, "failed-microphone"},
                                        std::pair{F::speechDenied, "failed-speech"}, std::pair{F::noInput, "failed-no-input"}}) {
        Driven d;
        d.fails = kind;
        d.begin();
        ASSERT_EQ(d.dictation->phase().kind, Kind::failed);
        VoiceHUDView *view = shoot(d, QString::fromLatin1(picture));
        const QStringList lines = view->headlineLines();
        // Joining the lines with single spaces must give back the full text, which proves that no
        // word was cut or left out.
        EXPECT_EQ(lines.join(QLatin1Char(' ')), SpeechFailure::text(kind)) << picture;
        for (const QString &line : lines)
            EXPECT_LE(QFontMetricsF(view->headlineFont()).horizontalAdvance(line), view->textRect().width()) << picture;
    }
    {
        Driven d;
        d.begin();
        d.levels({0.5f, 0.7f, 0.9f, 0.6f});
        d.update(QStringLiteral("see you tomorrow"), std::nullopt);
        shoot(d, QStringLiteral("reduced-motion"), true);
    }
}

TEST_P(VoiceGallery, Orbs)
{
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette pal = ground.palette();
    pal.setColor(QPalette::Window, dark() ? QColor(23, 23, 23) : QColor(255, 255, 255));
    ground.setPalette(pal);
    ground.resize(880, 420);
    const std::vector<std::pair<VoiceState, double>> states{
        {VoiceState::idle, 0}, {VoiceState::listening, 0.4}, {VoiceState::listening, 0.95}, {VoiceState::processing, 0}};
    // One clock for all eight orbs: each reads it by reference, so a single step moves them
    // together. The 120 frames below make two seconds.
    double t = 2000;
    std::vector<VoiceRing *> rings;
    for (int row = 0; row < 2; ++row) {
        const VoiceRingType type = row == 0 ? VoiceRingType::ring : VoiceRingType::mono;
        for (int col = 0; col < int(states.size()); ++col) {
            VoiceStyle style;
            style.theme = dark() ? VoiceTheme::dark : VoiceTheme::light;
            style.lean = LeanAmounts{};
            // Copied into the source's callback, which goes on being called after this turn of the
            // loop has ended.
            const double level = states[std::size_t(col)].second;
            auto *ring = new VoiceRing(type, states[std::size_t(col)].first, VoiceSource::fromLevel([level] { return level; }),
                                       style, 140, std::optional<VoiceMood>(), std::nullopt, &ground);
            ring->now = [&t] { return t; };
            // The last column starts at 670 and ends at 810, the second row ends at 370 with its
            // caption at 375, all within the 880 by 420 ground.
            ring->placeOrb(QPoint(40 + col * 210, 30 + row * 200));
            rings.push_back(ring);
            auto *caption = new QLabel(label(states[std::size_t(col)].first) + (level > 0.5 ? QStringLiteral(" (loud)") : QString()),
                                       &ground);
            caption->setStyleSheet(dark() ? QStringLiteral("color:#a3a3a3") : QStringLiteral("color:#737373"));
            caption->move(40 + col * 210, 175 + row * 200);
        }
    }
    for (int i = 0; i < 120; ++i) {
        t += 1.0 / 60;
        for (VoiceRing *r : rings)
            r->drawFrame();
    }
    EXPECT_FALSE(renderToGallery(&ground, QStringLiteral("voice-orbs") + suffix()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Looks, VoiceGallery, ::testing::Values(false, true));

} // namespace
