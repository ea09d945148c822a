/*
 * Drives message translation, the language list and the translate button with a scripted engine,
 * recognizer and web page, so a test decides when answers, errors and the end of a batch arrive. A
 * run reads the texts of the body, looks for the source language, asks the engine for a session
 * and hands it a batch of requests; the fakes record what reached them. The run goes on through
 * the event loop, so a test has to wait until the batch exists before it answers. The fakes'
 * counters and lists add up over a whole test, which is why later runs are told apart by the
 * number of sessions.
 */
#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslatePill.h"
#include "mail/text/TranslationLanguages.h"
#include "mail/text/TranslationSegments.h"
#include "platform/translation/ApertiumTranslator.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qb;
using qb::test::u8;
using namespace std::chrono_literals;

namespace {
Language lang(const char *id) { return Language::fromIdentifier(QString::fromLatin1(id)); }
using Phase = MessageTranslation::Phase;

// A translator under the test's control: it keeps each batch and its
// requests, and the test answers, ends or fails them.
class FakeEngine : public TranslationEngine {
public:
    // Holds a plain pointer to the engine, so the engine has to outlive its sessions. Nothing is
    // answered here: the requests and the new batch are left on the engine, where the test picks
    // them up.
    struct Session : TranslationSession {
        FakeEngine *engine;
        explicit Session(FakeEngine *e) : engine(e) {}
        std::shared_ptr<TranslationBatch> translate(const QList<TranslationRequest> &requests) override
        {
            engine->requests = requests;
            // Replaces the batch of the run before, so a signal emitted through engine.batch
            // reaches the latest run. The field isn't cleared when a run ends, so on its own it
            // doesn't show that a new run has begun.
            engine->batch = std::make_shared<TranslationBatch>();
            return engine->batch;
        }
    };
    bool isAvailable() const override { return true; }
    QCoro::Task<QList<Language>> supportedLanguages() override
    {
        // Counted in the coroutine's body, which has no co_await: the count and the answer come in
        // one go.
        ++loads;
        co_return offered;
    }
    std::shared_ptr<TranslationSession> session(const TranslationConfiguration &c) override
    {
        // Tests wait on this count to learn that a run has got past reading and detection to the
        // engine.
        ++sessions;
        configurations.append(c);
        return std::make_shared<Session>(this);
    }
    // Emits on the current batch, which must exist by then. The checks that follow an answer
    // directly rely on the slots having run before emit returns.
    void answer(const QString &id, const QString &text) { emit batch->answered(TranslationResponse{text, id}); }
    void answerAll(const QString &suffix = " (fr)")
    {
        // Answers under each request's own identifier and in the order of the requests, so the
        // suffix shows which source text a translation came from.
        for (const auto &r : requests)
            answer(r.clientIdentifier, r.sourceText + suffix);
    }

    QList<Language> offered;
    int loads = 0;
    int sessions = 0;
    QList<TranslationConfiguration> configurations;
    QList<TranslationRequest> requests;
    std::shared_ptr<TranslationBatch> batch;
};

// Gives back whatever hypothesis the test has set. Left empty, it stands for a text whose language
// could not be told.
class FakeRecognizer : public LanguageRecognizer {
public:
    std::optional<Hypothesis> dominantLanguage(const QString &text) const override
    {
        // Kept so that a test can check how much text was handed over, or that the recognizer
        // wasn't asked at all. The field is mutable because the method is const.
        seen = text;
        return hypothesis;
    }
    std::optional<Hypothesis> hypothesis;
    mutable QString seen;
};

// Stands in for a web page: scripts are recorded at the call and answered later, on another turn
// of the event loop.
class FakePage : public ScriptPage {
public:
    QStringList scripts;
    QVariant collected;
    // Goes up after the callback has returned, so a test that sees 1 here knows that the first
    // answer has been dealt with.
    int answered = 0;
    void evaluate(const QString &script, std::function<void(const QVariant &, bool)> done) override
    {
        scripts.append(script);
        // A script is taken for the reading one by the word "collect" in it; other scripts get an
        // empty value back.
        const bool collecting = script.contains("collect");
        // The zero timer makes the answer arrive after evaluate() has returned. With this as its
        // context the timer is dropped when the page is destroyed, and the copy of collected means
        // that a later change affects the next script, not one already waiting.
        QTimer::singleShot(0, this, [this, done, collecting, result = collected] {
            done(collecting ? result : QVariant(), true);
            ++answered;
        });
    }
};

} // namespace

TEST(TranslationSegmentsTest, PiecesWithLettersAndTheirWhiteSpace)
{
    const QStringList pieces{u8("Hello"), u8("  "), u8("42"), u8("Price: 3 €"), u8("—"), u8("\n  Dear friend,\n"),
                             u8("3 apples"), u8("日本語"), u8("😀 !")};
    const auto items = TranslationSegments::items(pieces);
    // The numbers are positions in pieces, not in the result. Pieces 1, 2, 4 and 8 hold white
    // space, digits, a dash and an emoji with a mark, but no letter, so they are left out; piece 5
    // loses its outer white space.
    const QList<TranslationSegments::Item> expected{
        {0, u8("Hello")}, {3, u8("Price: 3 €")}, {5, u8("Dear friend,")}, {6, u8("3 apples")}, {7, u8("日本語")}};
    EXPECT_EQ(items, expected);
    EXPECT_TRUE(TranslationSegments::items({}).isEmpty());

    // 99 and -1 lie outside the list and are passed over. Position 1 is a piece that items() would
    // not have offered, yet a translation for it is still put in.
    const QHash<qint64, QString> translations{{5, u8(" Cher ami, ")}, {99, u8("x")}, {-1, u8("y")}, {1, u8("zz")}};
    const QStringList merged = TranslationSegments::merged(pieces, translations);
    ASSERT_EQ(merged.size(), pieces.size());
    // The piece's own "\n  " and "\n" go around the translation as it was given, untrimmed: two
    // spaces of the piece and one of the translation make three.
    EXPECT_EQ(merged[5], u8("\n   Cher ami, \n"));
    // A piece of white space alone keeps it once, in front of the text, rather than on both sides.
    EXPECT_EQ(merged[1], u8("  zz"));
    EXPECT_EQ(merged[0], u8("Hello"));
    EXPECT_TRUE(TranslationSegments::merged({}, translations).isEmpty());
}

TEST(TranslationLanguagesTest, OnePerLanguageAndScriptSortedByName)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // Nine tags make six groups: the pairs for es, pt and en fall together, the zh pair differs in
    // script, and de stands alone. The order follows the English names, from Chinese to Spanish,
    // not the tags.
    const auto list = TranslationLanguages::list(
        {lang("es-419"), lang("es"), lang("pt-PT"), lang("pt-BR"), lang("zh-Hans"), lang("zh-Hant-TW"),
         lang("en-GB"), lang("en-US"), lang("de-AT")},
        "US", en);
    QStringList ids;
    for (const auto &l : list)
        ids << l.identifier();
    // Chinese in two scripts stays two entries; the representative of a
    // group is the bare language, then the user's region, then the usual one.
    EXPECT_EQ(ids, (QStringList{"zh-Hans", "zh-Hant-TW", "en-US", "de-AT", "pt-BR", "es"}));
    EXPECT_EQ(TranslationLanguages::representative({lang("pt-PT"), lang("pt-AO")}, "AO").identifier(), u8("pt-AO"));
    // With no user region the usual one decides: pt-BR wins although pt-PT comes first in the
    // list.
    EXPECT_EQ(TranslationLanguages::representative({lang("pt-PT"), lang("pt-BR")}, QString()).identifier(), u8("pt-BR"));
    EXPECT_EQ(TranslationLanguages::representative({lang("pt-PT"), lang("pt-AO")}, QString()).identifier(), u8("pt-PT"));
    EXPECT_TRUE(TranslationLanguages::hasUsualRegion(lang("de-DE")));
    EXPECT_FALSE(TranslationLanguages::hasUsualRegion(lang("de-AT")));
    // A tag without a region doesn't count as having the usual one.
    EXPECT_FALSE(TranslationLanguages::hasUsualRegion(lang("de")));

    EXPECT_EQ(TranslationLanguages::name(lang("de-AT"), en), u8("German"));
    // The script is part of the name here while the region TW is dropped, so two Chinese entries
    // can be told apart in a menu. A code with no known name comes back as its tag.
    EXPECT_EQ(TranslationLanguages::name(lang("zh-Hant-TW"), en), u8("Chinese (Traditional)"));
    EXPECT_EQ(TranslationLanguages::name(lang("fr"), QLocale(QLocale::German)), u8("Französisch"));
    EXPECT_EQ(TranslationLanguages::name(lang("qaa-ZZ"), en), u8("qaa-ZZ"));
    EXPECT_TRUE(TranslationLanguages::sameCodeAndScript(lang("en-GB"), lang("en")));
    EXPECT_FALSE(TranslationLanguages::sameCodeAndScript(lang("sr-Cyrl"), lang("sr-Latn")));
}

TEST(TranslationLanguagesTest, LoadsOnceAndPrefersTheUsersLanguage)
{
    FakeEngine engine;
    engine.offered = {lang("fr"), lang("de")};
    TranslationLanguages languages(engine);
    const QLocale frCA(QLocale::French, QLocale::Canada);
    // Nothing is loaded yet, so the answer comes from the locale with its region left off. A
    // stored choice is returned as it is, even though the engine doesn't offer ja.
    EXPECT_EQ(languages.preferred(std::nullopt, frCA), lang("fr"));
    EXPECT_EQ(languages.preferred(u8("ja"), frCA), lang("ja"));

    languages.loadIfNeeded();
    // The second call follows before the event loop has turned and must not start another load;
    // the third, further down, finds the list filled.
    languages.loadIfNeeded();
    ASSERT_TRUE(test::waitUntil([&] { return !languages.isLoading(); }));
    EXPECT_EQ(engine.loads, 1);
    EXPECT_EQ(languages.languages().size(), 2);
    languages.loadIfNeeded();
    EXPECT_EQ(engine.loads, 1);

    // The locale's script picks between entries of one language. A different region doesn't rule
    // an entry out: a pt_PT user gets pt-BR when nothing closer is offered.
    languages.setLanguages({lang("zh-Hans"), lang("zh-Hant")});
    EXPECT_EQ(languages.preferred(std::nullopt, QLocale(u8("zh_Hant_TW"))), lang("zh-Hant"));
    languages.setLanguages({lang("sr-Latn"), lang("sr-Cyrl")});
    EXPECT_EQ(languages.preferred(std::nullopt, QLocale(u8("sr_Latn_RS"))), lang("sr-Latn"));
    languages.setLanguages({lang("pt-BR")});
    EXPECT_EQ(languages.preferred(std::nullopt, QLocale(u8("pt_PT"))), lang("pt-BR"));

    // An empty answer leaves the list empty so the next request loads again.
    FakeEngine empty;
    TranslationLanguages none(empty);
    none.loadIfNeeded();
    ASSERT_TRUE(test::waitUntil([&] { return !none.isLoading(); }));
    none.loadIfNeeded();
    ASSERT_TRUE(test::waitUntil([&] { return !none.isLoading(); }));
    EXPECT_EQ(empty.loads, 2);
}

// The fakes are members of the fixture, so they outlive the translations made inside a test body,
// which keep using them.
class MessageTranslationTest : public ::testing::Test {
protected:
    FakeEngine engine;
    FakeRecognizer recognizer;
    // Makes three pieces: the first paragraph, the two quoted lines as one, and the last line.
    // Progress counts and the identifiers "0" to "2" rest on this.
    const QString body = u8("Bonjour à tous\n\n> ancien texte\n> encore\nMerci");

    std::unique_ptr<MessageTranslation> make()
    {
        auto t = std::make_unique<MessageTranslation>(engine, recognizer);
        t->connectText(body);
        return t;
    }
    bool waitForBatch(const MessageTranslation &t)
    {
        // Both conditions are needed: the batch stays set after a run, while progress is empty
        // until a run has its requests and again once it ends. With a second run on the same
        // engine, tests compare the session count instead.
        return test::waitUntil([&] { return engine.batch && t.progress(); });
    }
};

TEST_F(MessageTranslationTest, TranslatesAPlainBodyWithPartialResults)
{
    auto t = make();
    // The body is rewritten after every second answer, so the test can tell the point at which a
    // partial text shows.
    t->applyEvery = 2;
    QList<std::optional<QString>> shown;
    // Stores the text as it stands at each change, so that partial results can be checked later.
    QObject::connect(t.get(), &MessageTranslation::plainTextChanged, [&] { shown.append(t->plainText()); });
    recognizer.hypothesis = LanguageRecognizer::Hypothesis{lang("fr"), 0.9};
    t->translate(lang("en"));
    // The phase changes inside translate(), before the engine has been asked for anything.
    EXPECT_EQ(t->phase().kind, Phase::working);
    ASSERT_TRUE(waitForBatch(*t));
    ASSERT_EQ(engine.requests.size(), 3);
    // The quote marks are taken off and the lines joined, so the engine gets the quotation as one
    // text. The marks come back in front of each translated line.
    EXPECT_EQ(engine.requests[1].sourceText, u8("ancien texte\nencore"));
    EXPECT_EQ(engine.requests[2].clientIdentifier, u8("2"));
    ASSERT_TRUE(engine.configurations.last().source);
    EXPECT_EQ(*engine.configurations.last().source, lang("fr"));
    EXPECT_EQ(engine.configurations.last().target, lang("en"));

    engine.answer("0", u8("Hello all"));
    EXPECT_EQ(*t->progress(), (MessageTranslation::Progress{1, 3}));
    EXPECT_TRUE(shown.isEmpty());
    // No request has the identifier "x", so no text changes, but it is the second answer since the
    // start and so sets off the rewrite. Pieces without an answer keep their original words.
    engine.answer("x", u8("ignored"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(*shown[0], u8("Hello all\n\n> ancien texte\n> encore\nMerci"));
    engine.answer("1", u8("old text\nagain"));
    engine.answer("2", u8("Thanks"));
    // The end of the batch sets the phase and clears the progress; the translated text stays.
    emit engine.batch->finished();
    EXPECT_EQ(t->phase(), Phase::makeTranslated(lang("en")));
    EXPECT_EQ(t->progress(), std::nullopt);
    EXPECT_EQ(*t->plainText(), u8("Hello all\n\n> old text\n> again\nThanks"));

    // From translated, a new run first puts the original back.
    t->translate(lang("de"));
    EXPECT_EQ(t->plainText(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return engine.sessions == 2; }));
    t->showOriginal();
    EXPECT_EQ(t->phase().kind, Phase::original);
}

TEST_F(MessageTranslationTest, SourceDetectionAndItsCutOffs)
{
    auto t = make();
    // 0.6 is just enough for the guess to be believed. British and American English share code and
    // script, so the run fails before a session is made.
    recognizer.hypothesis = LanguageRecognizer::Hypothesis{lang("en-GB"), 0.6};
    t->translate(lang("en-US"));
    ASSERT_TRUE(test::waitUntil([&] { return t->phase().kind == Phase::failed; }));
    EXPECT_EQ(t->phase().text, u8("The message is in English already."));
    EXPECT_EQ(engine.sessions, 0);

    // Just below the cut-off the guess is dropped: the run goes on with no source language set,
    // although the guess equals the target.
    recognizer.hypothesis = LanguageRecognizer::Hypothesis{lang("en"), 0.59};
    t->translate(lang("en"));
    ASSERT_TRUE(waitForBatch(*t));
    EXPECT_FALSE(engine.configurations.last().source);

    recognizer.hypothesis = LanguageRecognizer::Hypothesis{lang("sr-Latn"), 0.9};
    EXPECT_EQ(t->detectLanguage({u8("Zdravo")}), lang("sr-Latn"));
    recognizer.seen.clear();
    // Texts without letters are not passed on, which the cleared field shows by staying empty.
    EXPECT_EQ(t->detectLanguage({u8("12 / 34"), u8("!!")}), std::nullopt);
    EXPECT_TRUE(recognizer.seen.isEmpty());
    // At most 4000 characters reach the recognizer: of these 5000, the last 1000 are cut.
    t->detectLanguage({QString(5000, u'a')});
    EXPECT_EQ(recognizer.seen.size(), 4000);
}

TEST_F(MessageTranslationTest, NothingToTranslateAndNothingAttached)
{
    MessageTranslation t(engine, recognizer);
    t.connectText(u8("12 34\n> 56"));
    t.translate(lang("en"));
    ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind == Phase::failed; }));
    EXPECT_EQ(t.phase().text, u8("Nothing to translate in this message."));
    // The session is asked for before the run finds that no piece has a letter, so one
    // configuration is on record.
    EXPECT_EQ(engine.configurations.size(), 1);

    MessageTranslation bare(engine, recognizer);
    // Set up before translate(), since the log line is the sign that the run got this far: the
    // phase stays at working until the original is asked for.
    test::LogCapture log;
    bare.translate(lang("en"));
    ASSERT_TRUE(test::waitUntil([&] { return log.count(QStringLiteral("nothing attached")) == 1; }));
    EXPECT_EQ(bare.phase().kind, Phase::working);
    bare.showOriginal();
    EXPECT_EQ(bare.phase().kind, Phase::original);
}

TEST_F(MessageTranslationTest, ErrorsKeepWhatWasShownAndOldRunsDoNothing)
{
    auto t = make();
    // Shows each answer at once, so there is translated text in place when the batch fails.
    t->applyEvery = 1;
    t->translate(lang("en"));
    ASSERT_TRUE(waitForBatch(*t));
    engine.answer("0", u8("Hello all"));
    emit engine.batch->failed(u8("The language pair is not available."));
    EXPECT_EQ(t->phase(), Phase::makeFailed(u8("The language pair is not available.")));
    EXPECT_TRUE(t->plainText()->startsWith(u8("Hello all")));

    // Cancel during a run: the run's later answers and its end change nothing.
    t->translate(lang("en"));
    // Waits for the second session because engine.batch still holds the failed batch of the first
    // run.
    ASSERT_TRUE(test::waitUntil([&] { return engine.sessions == 2 && t->progress(); }));
    auto stale = engine.batch;
    t->showOriginal();
    EXPECT_EQ(t->phase().kind, Phase::original);
    // "0" is a valid identifier in the cancelled run, so it is the cancelling that keeps this
    // answer out, not an unknown id.
    emit stale->answered(TranslationResponse{u8("late"), u8("0")});
    emit stale->finished();
    EXPECT_EQ(t->phase().kind, Phase::original);
    EXPECT_EQ(t->plainText(), std::nullopt);
}

TEST_F(MessageTranslationTest, WatchdogsGiveUp)
{
    auto t = make();
    // No answer is sent, so the wait for the first piece runs out and ends the run with its own
    // message.
    t->firstPieceTimeout = 30ms;
    t->translate(lang("en"));
    ASSERT_TRUE(waitForBatch(*t));
    ASSERT_TRUE(test::waitUntil([&] { return t->phase().kind == Phase::failed; }));
    EXPECT_EQ(t->phase().text, u8("Translation didn't finish. Try again in a moment."));
    EXPECT_EQ(t->progress(), std::nullopt);

    // A first answer keeps the run alive; the whole-run watchdog then counts from it.
    // The whole run's wait is long beside the first piece's, so that a slow
    // turn of the loop ends no run before the look.
    t->firstPieceTimeout = 150ms;
    t->wholeTimeout = 2s;
    t->translate(lang("en"));
    ASSERT_TRUE(test::waitUntil([&] { return engine.sessions == 2 && t->progress(); }));
    engine.answer("0", u8("Hello"));
    // Goes past the 150 ms with one of three pieces answered. A run still working shows that the
    // first watchdog no longer counts; the 3 s allowed below leave room for the 2 s one.
    ASSERT_TRUE(test::waitPastClock(ClockKind::Continuous, t->firstPieceTimeout));
    EXPECT_EQ(t->phase().kind, Phase::working);
    ASSERT_TRUE(test::waitUntil([&] { return t->phase().kind == Phase::failed; }, 3s));

    // Released during a run: the watchdog finds nothing to do.
    auto gone = make();
    gone->firstPieceTimeout = 20ms;
    gone->translate(lang("en"));
    ASSERT_TRUE(test::waitUntil([&] { return engine.sessions == 3; }));
    // Destroyed with its watchdog still pending. The wait that follows goes past the 20 ms, so the
    // timer comes due while the object is gone.
    gone.reset();
    ASSERT_TRUE(test::waitPastClock(ClockKind::Continuous, 20ms));
}

TEST_F(MessageTranslationTest, TheSourceIsReadAheadOnlyFromAnOriginalWithText)
{
    MessageTranslation t(engine, recognizer);
    recognizer.hypothesis = LanguageRecognizer::Hypothesis{lang("fr"), 0.9};
    auto page = std::make_unique<FakePage>();
    // The page stays owned by the test; the translation gets a plain pointer.
    t.connectPage(page.get());
    // A page still loading has no text yet: the language stays to be found.
    page->collected = QVariantList{};
    t.detectSource();
    // An empty answer leaves the source state as it was, so the page's own count is what can be
    // waited on.
    ASSERT_TRUE(test::waitUntil([&] { return page->answered == 1; }));
    EXPECT_EQ(page->scripts.size(), 1);
    EXPECT_EQ(t.sourceState(), MessageTranslation::SourceState::unknown);
    // While the source is unknown, no target is ruled out.
    EXPECT_TRUE(t.reaches(lang("en")));
    page->collected = QVariantList{u8("Bonjour"), u8("à tous")};
    t.detectSource();
    ASSERT_TRUE(test::waitUntil([&] { return t.sourceState() != MessageTranslation::SourceState::unknown; }));
    EXPECT_EQ(t.source(), lang("fr"));
    // Known, it is not read again (a read asks the page at once); another body forgets it.
    t.detectSource();
    EXPECT_EQ(page->scripts.size(), 2);
    t.connectText(u8("Hallo"));
    EXPECT_EQ(t.sourceState(), MessageTranslation::SourceState::unknown);
}

TEST_F(MessageTranslationTest, PagePathRunsTheScriptObject)
{
    MessageTranslation t(engine, recognizer);
    auto page = std::make_unique<FakePage>();
    page->collected = QVariantList{u8("Hallo"), u8("Welt")};
    t.connectPage(page.get());
    t.translate(lang("en"));
    ASSERT_TRUE(waitForBatch(t));
    EXPECT_EQ(page->scripts.first(), MessageTranslation::pageCall(u8("collect()")));
    engine.answerAll(" [en]");
    emit engine.batch->finished();
    const QString applied = page->scripts.last();
    // The script gets the whole list as compact JSON in the order in which the texts were
    // collected, so the page can put them back by position.
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList({u8("Hallo [en]"), u8("Welt [en]")})).toJson(QJsonDocument::Compact);
    EXPECT_EQ(applied, MessageTranslation::pageCall(u8("apply(") + QString::fromUtf8(json) + u8(")")));
    t.showOriginal();
    EXPECT_EQ(page->scripts.last(), MessageTranslation::pageCall(u8("restore()")));
    t.pageDidLoad();

    // A page that answers with something other than texts has nothing to translate.
    page->collected = QVariantList{1, 2};
    t.translate(lang("en"));
    ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind == Phase::failed; }));
    EXPECT_EQ(t.phase().text, u8("Nothing to translate in this message."));
    // With the page gone, collecting gives nothing.
    page.reset();
    t.translate(lang("en"));
    // translate() sets the phase to working at once, so a failed phase seen here belongs to this
    // run, not to the one before.
    ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind == Phase::failed; }));
}

TEST(TranslationEngineTest, WithoutATranslatorNothingIsOfferedAndARunSaysWhy)
{
    UnavailableTranslationEngine none;
    const Cld2LanguageRecognizer cld2;
    MessageTranslation t(none, cld2);
    EXPECT_FALSE(t.isAvailable());
    EXPECT_FALSE(TranslatePill::isShown(t));
    t.connectText(u8("Ceci est un message en français, écrit pour vérifier la détection de la langue."));
    t.translate(lang("en"));
    ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind == Phase::failed; }));
    EXPECT_EQ(t.phase().text, u8("Translation isn't available on this computer."));
    // Handed no engine, a message offers no translation.
    EXPECT_FALSE(MessageTranslation(TranslationServices{}).isAvailable());
    // Here Apertium is installed with its pairs: the program's own engine translates.
    ApertiumTranslator apertium;
    EXPECT_TRUE(TranslationEngine::installed(apertium)->isAvailable());
#ifdef QB_TEST_HAVE_CLD2
    // Runs when the build has CLD2. The guess must reach 0.6, the value from which a run takes the
    // source as known.
    const auto guess = cld2.dominantLanguage(
        u8("Ceci est un message en français, écrit pour vérifier la détection de la langue du texte."));
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->language.languageCode, u8("fr"));
    EXPECT_GE(guess->probability, 0.6);
#endif
}

TEST(TranslatePillTest, ButtonPressesAndRows)
{
    FakeEngine engine;
    FakeRecognizer recognizer;
    TranslationLanguages languages(engine);
    MessageTranslation t(engine, recognizer);
    t.connectText(u8("Hallo Welt"));
    const QLocale en(QLocale::English, QLocale::UnitedStates);

    EXPECT_EQ(TranslatePill::buttonTitle(t.phase(), en), u8("Translate"));
    // With no stored choice the press loads the languages and returns true. With "fr" stored it
    // returns false and the run starts straight away.
    EXPECT_TRUE(TranslatePill::press(t, languages, {false, std::nullopt}, en));
    EXPECT_EQ(engine.loads, 1);
    EXPECT_FALSE(TranslatePill::press(t, languages, {true, u8("fr")}, en));
    EXPECT_EQ(t.phase().kind, Phase::working);
    EXPECT_EQ(TranslatePill::shows(t.phase()), TranslatePill::Shows::working);
    ASSERT_TRUE(test::waitUntil([&] { return engine.batch && t.progress(); }));
    EXPECT_EQ(engine.configurations.last().target, lang("fr"));
    engine.answerAll();
    emit engine.batch->finished();
    EXPECT_EQ(TranslatePill::buttonTitle(t.phase(), en), u8("Translated to French"));
    // A stored choice doesn't start a run from a translated message; the press returns true, as it
    // also does after a failure.
    EXPECT_TRUE(TranslatePill::press(t, languages, {true, u8("fr")}, en));

    const QList<Language> offered{lang("de"), lang("fr"), lang("it")};
    auto rows = TranslatePill::rows(t.phase(), offered, lang("fr"), en);
    // One row leads back to the original and three are for the languages offered. The current mark
    // follows the language shown, the note the default.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].kind, TranslatePill::Row::showOriginal);
    EXPECT_EQ(rows[1].title, u8("French"));
    EXPECT_EQ(rows[1].note, u8("Default"));
    EXPECT_TRUE(rows[1].isCurrent);
    EXPECT_EQ(rows[2].title, u8("German"));
    EXPECT_FALSE(rows[2].isCurrent);
    // Before the list is loaded there is still a row for the default language, here de, which
    // isn't current because the text is in French.
    rows = TranslatePill::rows(t.phase(), {}, lang("de"), en);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[1].isCurrent);
    EXPECT_TRUE(TranslatePill::showsSpinner({}));

    TranslatePill::choose(TranslatePill::rows(t.phase(), offered, lang("fr"), en)[0], t);
    EXPECT_EQ(t.phase().kind, Phase::original);
    // This batch has already finished and the original is back, so its late failure must not
    // disturb the next run.
    emit engine.batch->failed(u8("x"));
    t.translate(lang("it"));
    ASSERT_TRUE(test::waitUntil([&] { return engine.sessions == 2 && t.progress(); }));
    emit engine.batch->failed(u8("broken"));
    EXPECT_EQ(TranslatePill::buttonTitle(t.phase(), en), u8("Translate"));
    EXPECT_TRUE(TranslatePill::press(t, languages, {true, u8("fr")}, en));
    // A failed run has no row for the original: the rows begin with a language.
    EXPECT_EQ(TranslatePill::rows(t.phase(), offered, lang("fr"), en).first().kind, TranslatePill::Row::language);
}
