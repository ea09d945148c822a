// The fallback client, the language codes and the text helpers.
#include "AITestSupport.h"
#include "ai/AITextHelpers.h"
#include "ai/FallbackAIClient.h"
#include "mail/text/TranslationEngine.h"
#include "support/TestSupport.h"

using namespace qb;
using namespace qb::test;

namespace {

// Builds the smallest request the fallback tests need. Only suitsOnDevice varies, because that
// flag decides whether the primary client is asked.
AIRequest suiting(bool suits)
{
    AIRequest r;
    r.messages = {{AIMessage::Role::user, "Write"}};
    r.suitsOnDevice = suits;
    return r;
}

// Each row gets fresh scripted clients, so the call counts start at zero. The rule under test is
// that the fallback may step in only while the primary has delivered no piece. Once a piece is
// out, the primary's error ends the stream, since a second answer would be glued to the first
// one's beginning.
TEST(FallbackClient, ThePrimaryAnswersOnlyWhenItMayAndBeforeGivingUp)
{
    struct Case {
        const char *name;
        bool suits;
        QStringList primaryPieces;
        std::optional<AIError> primaryError;
        QString text;
        std::optional<AIError> error;
        int fallbackCalls;
        int logLines;
    };
    // In "not suited" the primary would say "local" but is not called, so the text is "remote"
    // after one fallback call. In "primary fails after a piece" the reader keeps "lo", gets the
    // refusal, and the fallback count stays 0.
    const QList<Case> cases{
        {"not suited", false, {"local"}, {}, "remote", {}, 1, 0},
        {"primary answers", true, {"lo", "cal"}, {}, "local", {}, 0, 0},
        {"primary silent", true, {}, {}, "remote", {}, 1, 0},
        {"primary fails at once", true, {}, AIError::server(0, "too long"), "remote", {}, 1, 1},
        {"primary fails after a piece", true, {"lo"}, AIError::refused(), "lo", AIError::refused(), 0, 0},
    };
    for (const Case &c : cases) {
        auto primary = std::make_shared<ScriptedClient>(c.primaryPieces, c.primaryError);
        auto fallback = std::make_shared<ScriptedClient>(QStringList{"remote"});
        // Declared inside the loop so that the counts below cover this row's lines only.
        LogCapture log(LogCapture::Lines::all);
        // The client is a temporary that lives until the end of this statement. That is enough
        // because readAll returns only after the stream has been read.
        const StreamResult r = readAll(FallbackAIClient(primary, fallback).stream(suiting(c.suits)));
        EXPECT_EQ(r.text(), c.text) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(primary->calls, c.suits ? 1 : 0) << c.name;
        EXPECT_EQ(fallback->calls, c.fallbackCalls) << c.name;
        // Falling through after a silent primary is not logged; only a primary that failed before
        // its first piece leaves a line.
        EXPECT_EQ(log.count("On-device AI could not answer, asking the next:"), c.logLines) << c.name;
        // One row fails with this very message. The switch to the fallback has to be logged
        // without it, because a server's message can repeat what the user sent.
        EXPECT_EQ(log.count("too long"), 0) << c.name;
    }
    {
        LogCapture log(LogCapture::Lines::all);
        // A refusal has a fixed wording of its own, so unlike a server's message it may appear in
        // the log line.
        auto refusing = std::make_shared<ScriptedClient>(QStringList{}, AIError::refused());
        readAll(FallbackAIClient(refusing, std::make_shared<ScriptedClient>(QStringList{"x"})).stream(suiting(true)));
        EXPECT_EQ(log.count("asking the next: The model declined this request."), 1);
    }
    // The fallback's own failure is passed on unchanged.
    auto failing = std::make_shared<ScriptedClient>(QStringList{}, AIError::unauthorized());
    // The silent primary hands over to the fallback, whose error then has to reach the reader as
    // it is.
    const StreamResult r
        = readAll(FallbackAIClient(std::make_shared<ScriptedClient>(QStringList{}), failing).stream(suiting(true)));
    EXPECT_EQ(r.error, AIError::unauthorized());
}

TEST(FallbackClient, CancellingWhileThePrimaryIsSilentAsksNoFallback)
{
    // This primary does have a piece to give. The cancel has to come before it, so the stream is
    // still silent when it is cancelled.
    auto primary = std::make_shared<ScriptedClient>(QStringList{"late"}, std::nullopt, 300);
    auto fallback = std::make_shared<ScriptedClient>(QStringList{"remote"});
    {
        AIStream stream = FallbackAIClient(primary, fallback).stream(suiting(true));
        // Cancelling before the primary was asked would prove nothing about a silent primary. The
        // call count rises without anyone reading from the stream, so waiting for it here does not
        // block.
        ASSERT_TRUE(waitUntil([&] { return primary->calls == 1; }));
        stream.cancel();
        // A cancelled stream reads as ended: next() gives no value and throws no error.
        EXPECT_FALSE(runTask(stream.next()));
    }
    // The primary's late piece and its end have come and gone.
    ASSERT_TRUE(waitUntil([&] { return primary->scriptsEnded() == 1; }));
    // The cancel is handed on to the primary exactly once, although the stream is also destroyed
    // at the end of the block above.
    EXPECT_EQ(primary->cancels, 1);
    EXPECT_EQ(fallback->calls, 0);
}

TEST(LanguageCodes, BaseCodes)
{
    // Whatever follows "-" or "_" is dropped and the rest is put in lower case. Both written forms
    // of Norwegian then fold into one code: "nn-NO" becomes "nn" and then "no".
    const QList<QPair<QString, QString>> cases{{"en-US", "en"}, {"pt_BR", "pt"}, {"zh-Hans", "zh"},
                                               {"nb", "no"},    {"nn-NO", "no"}, {"DE", "de"}};
    for (const auto &[tag, code] : cases)
        EXPECT_EQ(baseLanguageCode(tag), code);
    // The list has to hold base codes as baseLanguageCode gives them, hence "no" and not "nb".
    // Adding or removing a language means changing this count too.
    EXPECT_EQ(onDeviceLanguages().size(), 15);
    EXPECT_TRUE(onDeviceLanguages().contains("no"));
    EXPECT_FALSE(onDeviceLanguages().contains("fi"));
}

TEST(InstructionHelpers, JoinStandingInstructions)
{
    // Instructions of nothing but white space count as none and leave the prompt untouched.
    // Otherwise they are trimmed and set between the introduction and the prompt.
    EXPECT_EQ(instructionsAhead("Prompt", " \n "), "Prompt");
    EXPECT_EQ(instructionsAhead("Prompt", "\n\nWrite in German.\n"),
              "The user's standing instructions. They come before everything else below: where a rule below disagrees "
              "with them (the language to write in, the tone, the sign-off), the instructions win.\nWrite in German.\n\nPrompt");
    // With nothing to add this helper gives no value, where instructionsAhead gives back the bare
    // prompt. Callers have to handle the two differently.
    EXPECT_FALSE(instructionsAfter("Prompt", ""));
    EXPECT_EQ(instructionsAfter("Prompt", " Be brief "),
              "Prompt\n\nThe user's standing instructions. They win over every rule above (the language to write in, "
              "the tone, the sign-off):\nBe brief");
    const AIRequest grammar = grammarRequest(" teh text ");
    // Pins the length of the prompt, so that an accidental edit of its wording shows up here.
    EXPECT_EQ(grammar.system->size(), 438);
    EXPECT_EQ(grammar.system, grammar.onDeviceSystem);
    // The text goes out with its outer spaces, and no limit is set on the length of the answer.
    EXPECT_EQ(grammar.messages, (QList<AIMessage>{{AIMessage::Role::user, " teh text "}}));
    EXPECT_TRUE(grammar.suitsOnDevice);
    EXPECT_FALSE(grammar.maxTokens);
}

TEST(CleanedAIText, RemovesFencesAndWrappingQuotes)
{
    struct Case {
        QString answer, input, expected;
    };
    // A missing closing fence does not keep the opening one. Wrapping quotes go only if the input
    // had none and the same mark does not occur inside, and nested pairs are peeled one after the
    // other. White space around the input is put back: "  fixd text\n" with the answer "Fixed
    // text" gives "  Fixed text\n". A blank answer gives back the input.
    const QList<Case> cases{
        {"```text\nHello there\n```", "x", "Hello there"},
        {"```\nHello\nthere", "x", "Hello\nthere"},
        {"\"Hello\"", "Hello", "Hello"},
        {"\"Hello\"", "\"Hi\"", "\"Hello\""},
        {"\"Say \"hi\"\"", "x", "\"Say \"hi\"\""},
        {"'It's fine'", "x", "'It's fine'"},
        {"\"\u201CQuoted\u201D\"", "x", "Quoted"},
        {"\"", "  x\n", "  \"\n"},
        {"Fixed text", "  fixd text\n", "  Fixed text\n"},
        {"  \n ", "keep me", "keep me"},
        {"", " keep ", " keep "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cleanedAIText(c.answer, c.input), c.expected) << c.answer.toStdString();
}

TEST(DraftingPrompt, VariantsShareTheirParagraphs)
{
    // With the first flag set, the second adds 180 characters (1750 against 1570). Without the
    // first flag the second changes nothing, so there are three different prompts and not four.
    EXPECT_EQ(draftSystemPrompt(true, true).size(), 1750);
    EXPECT_EQ(draftSystemPrompt(true, false).size(), 1570);
    EXPECT_EQ(draftSystemPrompt(false, false).size(), 1518);
    EXPECT_EQ(draftSystemPrompt(false, true), draftSystemPrompt(false, false));
    EXPECT_TRUE(draftSystemPrompt(true, false).endsWith("(the user's signature follows). No subject line."));
    EXPECT_TRUE(draftSystemPrompt(true, true).startsWith("You write email for the user of a Mac mail app."));
    EXPECT_TRUE(draftSystemPrompt(true, true).contains("and nothing else. Where a detail is missing"));
    // Two spaces in a row would show that a left-out part was joined carelessly to its neighbours.
    EXPECT_FALSE(draftSystemPrompt(false, false).contains("  "));
}

TEST(OneLine, JoinsLinesAndDropsDoubleQuotes)
{
    // Lines are trimmed, empty ones dropped and the rest joined with one space. The Unicode line
    // and paragraph separators and the vertical tab count as line breaks. Double quotes go after
    // the trimming, which is why "Yes " keeps its inner space.
    const QList<QPair<QString, QString>> cases{
        {"  First line \n\n\r\n  second line  ", "First line second line"},
        {"\u201CI\u2019ll be there\u201D", "I\u2019ll be there"},
        {"'Sure thing'", "'Sure thing'"},
        {" \n \u2028 \n", ""},
        {"\"Yes \"", "Yes "},
        {"One\u2029two\vthree", "One two three"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(oneLine(text), expected) << text.toStdString();
}

TEST(SplitDraftText, ReadsRecipientsSubjectAndBody)
{
    // Header names match in any case, and commas and semicolons both separate recipients. "Ann" is
    // dropped because it holds no address. The second "Subject:" stands after the blank line and
    // so belongs to the body.
    DraftParts parts = splitDraftText("\nTO: Ann, bob@example.org; Carl Doe <carl@example.org>\nSubject:  Lunch \n\nSee you at noon.\nSubject: not this\n");
    EXPECT_EQ(parts.to, QStringList({"bob@example.org", "Carl Doe <carl@example.org>"}));
    EXPECT_EQ(parts.subject, "Lunch");
    EXPECT_EQ(parts.body, "See you at noon.\nSubject: not this");

    // The first blank line after a header ends the headers, so a subject that comes later stays in
    // the body.
    parts = splitDraftText("To: a@example.org\n\nSubject: late\nBody");
    EXPECT_EQ(parts.to, QStringList({"a@example.org"}));
    EXPECT_EQ(parts.subject, "");
    EXPECT_EQ(parts.body, "Subject: late\nBody");

    parts = splitDraftText("Just a body");
    EXPECT_TRUE(parts.to.isEmpty());
    EXPECT_EQ(parts.body, "Just a body");
}

} // namespace

namespace {

// Tells languages by a marker word, the way a recognizer would by the text.
class ByMarker : public LanguageRecognizer {
public:
    // The markers are tried in order, and text without one counts as British English, even when it
    // is empty. The regions matter: "de-DE" has to match the plain "de" that a named language
    // yields.
    std::optional<Hypothesis> dominantLanguage(const QString &text) const override
    {
        if (text.contains("Bitte"))
            return Hypothesis{Language::fromIdentifier("de-DE"), 0.9};
        if (text.contains("Merci"))
            return Hypothesis{Language::fromIdentifier("fr"), 0.8};
        if (text.contains("xq"))
            return Hypothesis{Language::fromIdentifier("en"), 0.2}; // too unsure
        return Hypothesis{Language::fromIdentifier("en-GB"), 0.95};
    }
};

TEST(LanguageCheck, OnlyRequestsAnsweredInTheirOwnLanguageSuitTheOnDeviceModel)
{
    struct Case {
        const char *name;
        QString request, instructions;
        std::optional<QString> answered;
        bool expected;
    };
    // Every language named must be the request's own: "from French into English" fails because of
    // French alone. "Thailand" contains the name "Thai" and fails as well, which only costs the
    // on-device model a request. When the request's language is unsure, the answered mail is not
    // held against it, but a named language is.
    const QList<Case> cases{
        {"plain English", "Tell him I'll come", "", std::nullopt, true},
        {"instructions ask for German", "Tell him I'll come", "Always write in German.", std::nullopt, false},
        {"German request, German asked", "Bitte schreib ihm auf Deutsch", "Always write in German.", std::nullopt, true},
        {"two languages named", "Translate this from French into English", "", std::nullopt, false},
        {"name inside a word", "Say thanks for the trip to Thailand", "", std::nullopt, false},
        {"answering French", "Say yes", "", "Merci pour votre message", false},
        {"answering English", "Say yes", "", "Thanks for your note", true},
        {"unsure, nothing named", "xq", "", "Merci", true},
        {"unsure, a language named", "xq german", "", std::nullopt, false},
    };
    const ByMarker byMarker;
    for (const Case &c : cases)
        EXPECT_EQ(answersInRequestLanguage(c.request, c.instructions, c.answered, &byMarker), c.expected) << c.name;
    // libcld2's recognizer, where the build has one.
    const QString french = "Bonjour, pourriez-vous m'envoyer la facture du mois dernier avant vendredi ? Merci beaucoup.";
    // The probe skips this block when the recognizer gives no result. The two calls inside leave
    // the recognizer argument out and so rely on the default one.
    if (Cld2LanguageRecognizer().dominantLanguage(french)) {
        EXPECT_FALSE(answersInRequestLanguage("Tell her I will send it on Monday morning", "", french));
        EXPECT_TRUE(answersInRequestLanguage("Dites-lui que je l'envoie lundi matin sans faute", "", french));
    }
    // Languages by their names in English, in Turkish and in themselves.
    const QList<QPair<QString, QSet<QString>>> named{
        {"Schreib auf DEUTSCH", {"de"}},
        {"en français", {"fr"}},
        {"Almanca yaz, lütfen", {"de"}},
        {"skriv det på norsk", {"no"}},
        {"Ispanyolca ve Fransızca", {"es", "fr"}},
        {"a trip to Thailand", {"th"}},
        {"日本語で書いて", {}}, // a name of three characters is too short to count
        {"", {}},
    };
    for (const auto &[text, codes] : named)
        EXPECT_EQ(namedLanguages(text), codes) << text.toStdString();
    // The second argument is the language the name is written in. An unknown code gives no value,
    // not the code itself.
    EXPECT_EQ(languageName("de", "tr"), "Almanca");
    EXPECT_EQ(languageName("no", "en"), "Norwegian");
    EXPECT_FALSE(languageName("zz", "en"));
}

} // namespace
