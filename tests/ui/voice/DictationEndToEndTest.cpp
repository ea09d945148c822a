/*
 * Plays a synthesized sentence into the dictation while Space is held, and checks what arrives in
 * a line edit and in the web-based editor. Spoken runs the real listener on a WAVE file, with a
 * manual clock for the dictation's own waits: a test presses Space, moves the clock past the hold
 * time and releases the key once the file has ended. Both of these tests skip when no speech can
 * be made. The last test uses fake parts instead and deletes the window in the finishing phase,
 * when the dictation still waits for an answer.
 */
#include "voice/VoiceTestSupport.h"

#include "platform/speech/FileAudioInput.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/voice/DictationTargets.h"
#include "voice/SpeechListener.h"
#include "voice/VoiceDictation.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using Kind = VoiceDictation::Phase::Kind;

namespace {

// A dictation over the real listener and PocketSphinx, with a WAVE file as
// the microphone and the waits under the test's clock.
struct Spoken {
    // The dictation sleeps on this clock, so it is declared first and destroyed last.
    ManualClock clock;
    std::optional<WavFile> wav;
    // Shared, because the audio input's callback keeps its own hold on it and may outlive this
    // struct. Atomic, so it can be set and read from different threads.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<VoiceDictation> dictation;

    // The listener factory captures this, so a Spoken has to stay where it was built for as long
    // as its dictation lives.
    explicit Spoken(const WavFile &file) : wav(file)
    {
        VoiceDictation::Parts parts;
        parts.sleep = clock.sleep();
        parts.findTarget = [](QWindow *window) { return DictationTargets::find(window); };
        parts.candidateLocales = [](const QString &) { return QStringList{QStringLiteral("en-US")}; };
        parts.makeListener = [this] {
            // Everything is the standard set except the input, so the recognition itself is the
            // real one.
            SpeechServices s = SpeechServices::standard();
            auto flag = ended;
            // The file and the flag are captured by value, so the input factory does not reach
            // back into this struct.
            const WavFile f = *wav;
            s.makeInput = [f, flag] {
                auto in = std::make_unique<FileAudioInput>(f);
                in->onEnded = [flag] { flag->store(true); };
                return in;
            };
            return std::make_shared<SpeechListener>(s);
        };
        dictation = std::make_unique<VoiceDictation>(parts);
        dictation->start();
    }

    // Holds Space in the window until the file has been heard, then lets go.
    void speakInto(QWindow *window)
    {
        // The key first only makes the dictation pending. It becomes a dictation when Space is
        // held for holdTime, which the clock passes without a real wait. An assertion that fails
        // in here ends this helper only, and the calling test goes on to its own checks.
        QTest::keyPress(window, Qt::Key_Space);
        ASSERT_EQ(dictation->phase().kind, Kind::pending);
        clock.advance(VoiceDictation::holdTime);
        // Starting the recognizer takes real time that the manual clock does not cover, hence the
        // long limit.
        ASSERT_TRUE(waitUntil([&] { return dictation->phase().kind == Kind::listening; }, 60s));
        // Letting go earlier would cut the sentence short.
        ASSERT_TRUE(waitUntil([&] { return ended->load(); }, 60s));
        QTest::keyRelease(window, Qt::Key_Space);
        // Callers read the result right after this, so it returns only when the dictation is idle
        // again.
        ASSERT_TRUE(waitUntil([&] { return dictation->phase().kind == Kind::idle; }, 60s));
    }
};

std::optional<WavFile> sentence(QTemporaryDir &dir)
{
    return spokenWav(QStringLiteral("see you tomorrow morning"), dir.path());
}

TEST(DictationEndToEnd, IntoALineEdit)
{
    QTemporaryDir dir;
    const auto wav = sentence(dir);
    if (!wav)
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup --tests)";
    Spoken spoken(*wav);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(QStringLiteral("Note"));
    layout->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // The caret goes behind "Note" with nothing selected, so that the typed space and the words
    // are added and replace nothing.
    field->end(false);
    // The key press goes to the window and from there to the focused widget, so the focus must
    // have arrived first.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    spoken.speakInto(window.windowHandle());
    // The typed space was taken back and the words came in after one space.
    const QString text = field->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Note "))) << text.toStdString();
    // "Note " has 5 characters, so more than 6 means that at least two more came in. The words
    // themselves are not compared with the sentence.
    EXPECT_GT(text.size(), 6) << "no words arrived";
    EXPECT_FALSE(text.contains(QStringLiteral("  ")));
    // The locale was en-US. The language reported is the part before the region.
    EXPECT_EQ(spoken.dictation->lastDictation()->language, QStringLiteral("en"));
}

TEST(DictationEndToEnd, IntoTheRichTextEditor)
{
    QTemporaryDir dir;
    const auto wav = sentence(dir);
    if (!wav)
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup --tests)";
    Spoken spoken(*wav);
    QWidget window;
    RichTextEditorController controller;
    RichTextEditor::Options options;
    options.initialHTML = QStringLiteral("<div>Hi</div>");
    options.takesFocusOnLoad = true;
    QString latest;
    RichTextEditor::Handlers handlers;
    // The second argument is the text that the expectations below read. It arrives through the
    // page, so it may lag behind the dictation.
    handlers.onChange = [&](const QString &, const QString &text) { latest = text; };
    auto *editor = new RichTextEditor(&controller, options, handlers);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(editor);
    window.resize(600, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    QSignalSpy loaded(editor, &RichTextEditor::loaded);
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(30000));
    // Makes the asynchronous call look synchronous by waiting for its callback. With no answer in
    // 20 seconds it records a failure and returns an empty value, which toBool() reads as false.
    auto run = [&](const QString &script) {
        QVariant result;
        bool done = false;
        editor->webView()->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20s));
        return result;
    };
    // The load signal is not taken as proof that the page's own script is ready, so this polls
    // until its function exists.
    ASSERT_TRUE(waitUntil([&] { return run(QStringLiteral("typeof window.editorPost === 'function'")).toBool(); }, 20s));
    // Two kinds of focus are needed: the widget's, set here, and the caret inside the page, set by
    // the script below.
    editor->webView()->setFocus();
    // The caret after "Hi".
    run(QStringLiteral("(function(){var e=document.querySelector('[contenteditable]')||document.body;e.focus();"
                       "var r=document.createRange();r.selectNodeContents(e);r.collapse(false);"
                       "var s=getSelection();s.removeAllRanges();s.addRange(r);})()"));
    // The editor counts as a target only some time after the script has run. Space pressed before
    // that would find nowhere to dictate to.
    ASSERT_TRUE(waitUntil([&] { return DictationTargets::find(window.windowHandle()) != nullptr; }));
    spoken.speakInto(window.windowHandle());
    // "Hi" and a space make 3 characters, so more than 3 after trimming means that a dictated
    // character has arrived. This needs a wait of its own even though the dictation is idle.
    ASSERT_TRUE(waitUntil([&] { return latest.trimmed().size() > 3; }, 20s)) << latest.toStdString();
    const QString text = latest.trimmed();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Hi "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("  ")));
}

// A listener that starts and then never answers its finish.
std::shared_ptr<SpeechListener> silentListener(std::shared_ptr<FakeRecognizer> &recognizer)
{
    // Starts from an empty set and not from the standard one, so the microphone, the permission
    // and the analyzer are all supplied here.
    SpeechServices s;
    s.makeInput = [] { return std::make_unique<FakeInput>(AudioFormat::mono(16000)); };
    s.microphoneAllowed = []() -> QCoro::Task<bool> { co_return true; };
    // Hands the fake to the test through the captured reference. It is set only when the analyzer
    // is made, and the caller's variable must outlive the listener.
    s.makeAnalyzer = [&recognizer](QString, AudioFormat, SpeechServices::AnalyzerUpdate) -> QCoro::Task<std::shared_ptr<Recognizer>> {
        recognizer = std::make_shared<FakeRecognizer>();
        // Holds the result back until the test calls answer(), which keeps the dictation in its
        // finishing phase.
        recognizer->answersAtOnce = false;
        recognizer->finalResult = {QStringLiteral("too late"), 0.9};
        co_return std::shared_ptr<Recognizer>(recognizer);
    };
    return std::make_shared<SpeechListener>(s);
}

TEST(DictationEndToEnd, AWindowClosedWhileFinishingTouchesNothingFreed)
{
    // The finishing phase can end in two ways, by the time limit or by a late answer, and each
    // must cope with a window that is gone.
    for (bool answers : {false, true}) {
        ManualClock clock;
        std::shared_ptr<FakeRecognizer> recognizer;
        VoiceDictation::Parts parts;
        parts.sleep = clock.sleep();
        parts.findTarget = [](QWindow *window) { return DictationTargets::find(window); };
        parts.candidateLocales = [](const QString &) { return QStringList{QStringLiteral("en-US")}; };
        parts.makeListener = [&recognizer] { return silentListener(recognizer); };
        VoiceDictation dictation(parts);
        dictation.start();
        // On the heap, so that it can be deleted in the middle of the test.
        auto *window = new QWidget;
        auto *layout = new QVBoxLayout(window);
        auto *field = new QLineEdit(QStringLiteral("Draft"));
        layout->addWidget(field);
        window->show();
        QApplication::setActiveWindow(window);
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
        QTest::keyPress(window->windowHandle(), Qt::Key_Space);
        clock.advance(VoiceDictation::holdTime);
        ASSERT_TRUE(waitUntil([&] { return dictation.phase().kind == Kind::listening; }));
        QTest::keyRelease(window->windowHandle(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return dictation.phase().kind == Kind::finishing; }));
        delete window;   // closed during the wait for the last words
        // With an answer, "too late" arrives and has no field to go to. Without one, the clock
        // runs past finishLimit and the dictation gives up by itself.
        if (answers)
            recognizer->answer();
        else
            clock.advance(VoiceDictation::finishLimit);
        ASSERT_TRUE(waitUntil([&] { return dictation.phase().kind == Kind::idle; })) << answers;
        // The target must be let go too, not just the phase reset, or the next use would reach a
        // deleted field.
        EXPECT_FALSE(dictation.target());
    }
}

} // namespace
