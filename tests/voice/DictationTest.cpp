/*
 * Drives VoiceDictation from key press to inserted text on a clock that moves when a test advances
 * it, with a fake field, display and recognizer. A held Space goes from pending through preparing
 * to listening, its release leads to finishing, and the words then go to the field before the
 * phase is seen idle again; Escape or a failure leaves that path early. The Controller struct
 * wires these parts together and records what they are asked to do. Timed steps follow advance(),
 * while steps that run as coroutines need settle() or waitUntil() before a check.
 */
#include "VoiceTestSupport.h"

#include "voice/SpeechListener.h"
#include "voice/VoiceDictation.h"

#include "support/TestSupport.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using Kind = VoiceDictation::Phase::Kind;

namespace {

// Counts calls as well as keeping the present state, so a test can tell a display that was never
// shown from one shown and hidden again.
class Display : public DictationDisplay {
public:
    void show(QWindow *) override { ++shows; shown = true; }
    void hide() override { ++hides; shown = false; }
    int shows = 0, hides = 0;
    bool shown = false;
};

QKeyEvent key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
{
    return QKeyEvent(type, k, mods, k == Qt::Key_Space ? QStringLiteral(" ") : QString(), repeat);
}

// The callbacks below capture this, so a Controller must stay where it was built and not be moved
// or copied. The dictation is declared last and so destroyed first, while the clock, field and
// display it uses still exist.
struct Controller {
    ManualClock clock;
    std::shared_ptr<FakeTarget> field = std::make_shared<FakeTarget>();
    bool offersField = true;
    Display display;
    std::shared_ptr<FakeRecognizer> recognizer;
    std::optional<SpeechFailure::Kind> startFailure;
    std::shared_ptr<Wakeup> startGate;     // holds the start until woken
    // Handed over when the analyzer is made, so a test can call it only once the hold has led to
    // listening.
    SpeechServices::AnalyzerUpdate update;
    QStringList tracked;
    QString lastSetting;
    std::unique_ptr<VoiceDictation> dictation;

    // With a final result the recognizer answers as soon as it is asked; with std::nullopt it
    // waits for answer(), which keeps the dictation in the finishing phase for as long as a test
    // needs.
    explicit Controller(std::optional<Recognizer::Result> final = Recognizer::Result{QStringLiteral("hello there"), 0.9})
    {
        VoiceDictation::Parts parts;
        parts.sleep = clock.sleep();
        parts.findTarget = [this](QWindow *) { return offersField ? std::static_pointer_cast<DictationTarget>(field) : nullptr; };
        parts.candidateLocales = [this](const QString &s) {
            lastSetting = s;
            return QStringList{QStringLiteral("en-US")};
        };
        parts.track = [this](const QString &e) { tracked << e; };
        parts.makeListener = [this, final] {
            SpeechServices s;
            s.makeInput = [] { return std::make_unique<FakeInput>(AudioFormat::mono(16000)); };
            // A set gate holds the start at this permission question; without one the answer comes
            // at once.
            s.microphoneAllowed = [this]() -> QCoro::Task<bool> {
                if (startGate)
                    co_await startGate->wait();
                co_return true;
            };
            s.makeAnalyzer = [this, final](QString, AudioFormat, SpeechServices::AnalyzerUpdate u)
                -> QCoro::Task<std::shared_ptr<Recognizer>> {
                if (startFailure)
                    throw SpeechFailure(*startFailure);
                update = u;
                recognizer = std::make_shared<FakeRecognizer>();
                if (final)
                    recognizer->finalResult = *final;
                else
                    recognizer->answersAtOnce = false;
                co_return std::shared_ptr<Recognizer>(recognizer);
            };
            return std::make_shared<SpeechListener>(s);
        };
        dictation = std::make_unique<VoiceDictation>(parts);
        dictation->setDisplay(&display);
    }
    // True means the dictation kept the key; false means it goes on to the field, as a typed space
    // does.
    bool press(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
    {
        const QKeyEvent e = key(QEvent::KeyPress, k, mods, repeat);
        return dictation->handleKey(nullptr, &e);
    }
    bool release(int k, bool repeat = false)
    {
        const QKeyEvent e = key(QEvent::KeyRelease, k, Qt::NoModifier, repeat);
        return dictation->handleKey(nullptr, &e);
    }
    Kind phase() const { return dictation->phase().kind; }
    // Space down and held past the hold time: listening.
    void holdToListen()
    {
        press(Qt::Key_Space);
        clock.advance(VoiceDictation::holdTime);
        settle();
    }
};

TEST(VoiceDictation, ATapStaysASpace)
{
    Controller c;
    EXPECT_FALSE(c.press(Qt::Key_Space));   // the space is typed
    EXPECT_EQ(c.phase(), Kind::pending);
    // 379 ms must still count as a tap: the release that follows goes through as an ordinary key.
    c.clock.advance(std::chrono::milliseconds(379));
    EXPECT_FALSE(c.release(Qt::Key_Space));
    EXPECT_EQ(c.phase(), Kind::idle);
    // Well past the hold time, so a hold timer left behind by the release would show itself here.
    c.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(c.phase(), Kind::idle);
    EXPECT_EQ(c.field->spacesTaken, 0);
    EXPECT_EQ(c.display.shows, 0);
    EXPECT_FALSE(c.dictation->target());
}

TEST(VoiceDictation, HoldSpeakReleaseWritesTheWords)
{
    Controller c;
    c.holdToListen();
    // The press typed a space before anyone could know it was a hold, so that one space is taken
    // back out of the field.
    EXPECT_EQ(c.field->spacesTaken, 1);
    EXPECT_EQ(c.display.shows, 1);
    EXPECT_EQ(c.tracked, QStringList{QStringLiteral("voice_dictation")});
    ASSERT_EQ(c.phase(), Kind::listening);
    // Repeats of the held key pile up no spaces, marked as repeats or not.
    EXPECT_TRUE(c.press(Qt::Key_Space, Qt::NoModifier, true));
    // A release marked as a repeat is kept from the field too, but must not end the dictation:
    // text still arrives below.
    EXPECT_TRUE(c.release(Qt::Key_Space, true));
    EXPECT_TRUE(c.press(Qt::Key_Space));
    c.update(QStringLiteral("hello"), std::nullopt);
    EXPECT_EQ(c.dictation->text(), QStringLiteral("hello"));
    EXPECT_TRUE(c.release(Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return c.phase() == Kind::idle; }));
    // The final words replace the partial "hello"; only they reach the field.
    EXPECT_EQ(c.field->inserted, QStringList{QStringLiteral("hello there")});
    EXPECT_FALSE(c.display.shown);
    ASSERT_TRUE(c.dictation->lastDictation());
    // Taken from the one candidate locale, en-US, of which the language part is kept.
    EXPECT_EQ(c.dictation->lastDictation()->language, QStringLiteral("en"));
    EXPECT_EQ(c.dictation->lastDictation()->text, QStringLiteral("hello there"));
    // With the controller idle, repeats pass through.
    EXPECT_FALSE(c.press(Qt::Key_Space, Qt::NoModifier, true));
}

TEST(VoiceDictation, SpaceThatStartsNothing)
{
    struct Case {
        const char *name;
        std::function<void(Controller &)> setUp;
        Qt::KeyboardModifiers modifiers;
    };
    const std::vector<Case> cases{
        {"setting off", [](Controller &c) { c.dictation->isEnabled = [] { return false; }; }, Qt::NoModifier},
        {"no field", [](Controller &c) { c.offersField = false; }, Qt::NoModifier},
        {"shift", {}, Qt::ShiftModifier},
        {"control", {}, Qt::ControlModifier},
        {"alt", {}, Qt::AltModifier},
        {"meta", {}, Qt::MetaModifier},
    };
    for (const Case &k : cases) {
        Controller c;
        // The modifier cases have no set-up, and calling an empty std::function would throw.
        if (k.setUp)
            k.setUp(c);
        EXPECT_FALSE(c.press(Qt::Key_Space, k.modifiers)) << k.name;
        EXPECT_EQ(c.phase(), Kind::idle) << k.name;
        c.clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(c.display.shows, 0) << k.name;
    }
    // Keypad and other flags do not count as held modifiers.
    Controller c;
    EXPECT_FALSE(c.press(Qt::Key_Space, Qt::KeypadModifier));
    EXPECT_EQ(c.phase(), Kind::pending);
}

TEST(VoiceDictation, EscapeAbandons)
{
    {
        Controller c;   // while pending: the typed space stays
        c.press(Qt::Key_Space);
        EXPECT_TRUE(c.press(Qt::Key_Escape));
        EXPECT_EQ(c.phase(), Kind::idle);
        c.clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(c.field->spacesTaken, 0);
        EXPECT_EQ(c.display.shows, 0);
    }
    {
        Controller c(std::nullopt);   // while finishing: nothing is written
        c.holdToListen();
        c.update(QStringLiteral("never mind"), std::nullopt);
        c.release(Qt::Key_Space);
        settle();
        ASSERT_EQ(c.phase(), Kind::finishing);
        // Escape works with a modifier held as well, unlike Space.
        EXPECT_TRUE(c.press(Qt::Key_Escape, Qt::ShiftModifier));
        EXPECT_EQ(c.phase(), Kind::idle);
        EXPECT_FALSE(c.display.shown);
        // Runs past the four seconds after which finishing gives up and writes what it has; an
        // abandoned dictation must not reach that step.
        c.clock.advance(std::chrono::seconds(5));
        EXPECT_TRUE(c.field->inserted.isEmpty());
        EXPECT_EQ(c.dictation->text(), QStringLiteral("never mind"));   // kept, not written
    }
    {
        Controller c;   // idle: Escape is the field's
        EXPECT_FALSE(c.press(Qt::Key_Escape));
    }
}

TEST(VoiceDictation, FinishingLimitWritesTheWordsSoFar)
{
    Controller c(std::nullopt);
    LogCapture log;
    c.holdToListen();
    c.update(QStringLiteral("words so far"), std::nullopt);
    c.release(Qt::Key_Space);
    settle();
    // 3999 ms leaves the phase at finishing and one more reaches 4000, which pins the limit to the
    // millisecond.
    c.clock.advance(std::chrono::milliseconds(3999));
    EXPECT_EQ(c.phase(), Kind::finishing);
    c.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return c.phase() == Kind::idle; }));
    EXPECT_EQ(c.field->inserted, QStringList{QStringLiteral("words so far")});
    EXPECT_EQ(log.count(QStringLiteral("voice: the recognizer gave no last words in")), 1);
    EXPECT_GE(c.recognizer->cancels, 1);
    // No final words: the language is not known, the last dictation unchanged.
    EXPECT_FALSE(c.dictation->lastDictation());
}

TEST(VoiceDictation, EmptyFinalTextTakesTheTextShown)
{
    Controller c(Recognizer::Result{QString(), std::nullopt});
    c.holdToListen();
    // The spaces and the line break round the shown text are trimmed before it is inserted.
    c.update(QStringLiteral("  shown words \n"), std::nullopt);
    c.release(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == Kind::idle; }));
    EXPECT_EQ(c.field->inserted, QStringList{QStringLiteral("shown words")});

    // Neither final nor shown text: the list stays empty, so not even an empty string is inserted.
    Controller quiet(Recognizer::Result{QString(), std::nullopt});
    quiet.holdToListen();
    quiet.release(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return quiet.phase() == Kind::idle; }));
    EXPECT_TRUE(quiet.field->inserted.isEmpty());
}

TEST(VoiceDictation, AFieldGoneWhileFinishingTakesNothing)
{
    Controller c(std::nullopt);
    c.holdToListen();
    c.update(QStringLiteral("late words"), std::nullopt);
    c.release(Qt::Key_Space);
    settle();
    c.field->alive = false;   // its window closed during the wait
    // The answer still brings the phase back to idle; it is the field's state now, and not at the
    // release, that decides whether words are written.
    c.recognizer->answer();
    ASSERT_TRUE(waitUntil([&] { return c.phase() == Kind::idle; }));
    EXPECT_TRUE(c.field->inserted.isEmpty());
    EXPECT_FALSE(c.dictation->target());
}

TEST(VoiceDictation, AFailedStartShowsItsMessage)
{
    Controller c;
    c.startFailure = SpeechFailure::Kind::languageUnavailable;
    c.holdToListen();
    ASSERT_EQ(c.phase(), Kind::failed);
    EXPECT_EQ(c.dictation->phase().message, QStringLiteral("Speaking isn't available in this keyboard's language yet."));
    EXPECT_TRUE(c.display.shown);
    // While the message shows, Space types and starts nothing.
    EXPECT_FALSE(c.release(Qt::Key_Space));
    EXPECT_FALSE(c.press(Qt::Key_Space));
    EXPECT_FALSE(c.release(Qt::Key_Space));
    EXPECT_EQ(c.phase(), Kind::failed);
    // The message lasts 3500 ms, 3499 + 1, and the Space pressed above does not lengthen that
    // time.
    c.clock.advance(std::chrono::milliseconds(3499));
    EXPECT_EQ(c.phase(), Kind::failed);
    c.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(c.phase(), Kind::idle);
    EXPECT_FALSE(c.display.shown);
}

TEST(VoiceDictation, LateStartsAreDropped)
{
    // Released while preparing: the listener, not started yet, finishes
    // with nothing; its late start then cancels it.
    Controller c;
    c.startGate = Wakeup::create();
    c.holdToListen();
    ASSERT_EQ(c.phase(), Kind::preparing);
    // Kept here so that the listener can still be asked about its state after the dictation has
    // let go of it.
    auto first = c.dictation->listener();
    EXPECT_TRUE(c.press(Qt::Key_Escape));
    c.startGate->wake();
    // Woken after the Escape, the start goes on to make a recognizer; that recognizer has to be
    // cancelled and the phase left at idle.
    settle(30);
    EXPECT_EQ(c.phase(), Kind::idle);
    ASSERT_TRUE(c.recognizer);
    EXPECT_GE(c.recognizer->cancels, 1);
    EXPECT_FALSE(first->isStarted());
}

TEST(VoiceDictation, FailureTexts)
{
    using F = SpeechFailure::Kind;
    // The known failures here have a sentence each; a general Error keeps its own text after
    // "Couldn't listen: ".
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(SpeechFailure(F::microphoneDenied)),
         QStringLiteral("Quillbox can't use the microphone. Allow it in the desktop's Settings → Privacy → Microphone.")},
        {std::make_exception_ptr(SpeechFailure(F::speechDenied)),
         QStringLiteral("Quillbox can't use speech recognition on this computer.")},
        {std::make_exception_ptr(SpeechFailure(F::noInput)), QStringLiteral("No microphone found.")},
        {std::make_exception_ptr(Error(QStringLiteral("The device is busy."))),
         QStringLiteral("Couldn't listen: The device is busy.")},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(VoiceDictation::failureText(error), text);
}

TEST(VoiceDictation, SpokenLanguageNote)
{
    Controller c(Recognizer::Result{QStringLiteral("Écris à Zoë   demain"), 0.9});
    EXPECT_FALSE(c.dictation->spokenLanguageNote(QStringLiteral("anything")));
    c.holdToListen();
    c.release(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == Kind::idle; }));
    ASSERT_TRUE(c.dictation->lastDictation());
    // Says English although the words are French: the language comes from the en-US locale used
    // for listening and not from the text.
    const QString note = QStringLiteral("The user spoke this request in English: write in English, unless the request "
                                        "itself asks for another language.");
    // Capitals, no accents and doubled spaces still match.
    EXPECT_EQ(c.dictation->spokenLanguageNote(QStringLiteral("Please: ECRIS A  ZOE DEMAIN, thanks")), note);
    // Only part of the dictated words: the whole dictation has to be found in the request.
    EXPECT_FALSE(c.dictation->spokenLanguageNote(QStringLiteral("Écris à Zoë")));
    // An empty instruction gives the note alone, without the line break that joins it to a text.
    EXPECT_EQ(c.dictation->addingSpokenLanguageNote(QString(), QStringLiteral("écris à zoë demain")), note);
    EXPECT_EQ(c.dictation->addingSpokenLanguageNote(QStringLiteral("Reply"), QStringLiteral("écris à zoë demain")),
              QStringLiteral("Reply\n") + note);
    EXPECT_EQ(c.dictation->addingSpokenLanguageNote(QStringLiteral("Reply"), QStringLiteral("other")), QStringLiteral("Reply"));
    // Asked anew when a note is wanted, so turning it off silences the note for a dictation
    // already made.
    c.dictation->writesInSpokenLanguage = [] { return false; };
    EXPECT_FALSE(c.dictation->spokenLanguageNote(QStringLiteral("écris à zoë demain")));
}

TEST(VoiceDictation, ObserversHearOnlyChanges)
{
    Controller c;
    int levels = 0, phases = 0;
    QObject::connect(c.dictation.get(), &VoiceDictation::levelsChanged, [&] { ++levels; });
    QObject::connect(c.dictation.get(), &VoiceDictation::phaseChanged, [&] { ++phases; });
    EXPECT_EQ(c.dictation->levels(), QList<float>(9, 0.0f));
    c.holdToListen();
    EXPECT_EQ(phases, 3);   // pending, preparing, listening
    c.dictation->setPillShown(true);
    c.dictation->setPillShown(true);
    EXPECT_TRUE(c.dictation->isPillShown());
}

} // namespace
