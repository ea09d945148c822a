// The request of a summary: message blocks, language rule and instructions.
#include "ai/AISummaryRequest.h"
#include "mail/model/MailMessage.h"
#include "mail/text/TranslationEngine.h"
#include "support/TestSupport.h"

using namespace qb;

namespace {

// Checks the text a summary request is made of: the block of each message, the language rule, the
// place of the user's instructions and the choice to run on the device. The tests call the
// functions directly on one standard message whose body, HTML and snippet vary. Dates and the
// sorting of languages follow the default locale, which the whole process shares, so the tests
// that set it put the former one back.
MailMessage budgetMessage(QString body, std::optional<QString> html = {}, QString snippet = "snippet text")
{
    MailMessageFields f("m1", "acct");
    f.from = MailAddress("Ann Lee", "ann@example.org");
    f.subject = "Budget";
    f.body = std::move(body);
    f.html = std::move(html);
    f.snippet = std::move(snippet);
    f.date = Date::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC));
    return MailMessage(std::move(f));
}

// The header ends at the first blank line, so this returns the rest, with later blank lines kept.
QString textPart(const QString &block) { return block.section("\n\n", 1); }

TEST(SummaryRequest, MessagesAreCutToTheirShareOfTheBudget)
{
    const QString longText(20000, u'a');
    const QString one = AISummaryText::messagesText({budgetMessage(longText)});
    EXPECT_TRUE(one.startsWith("From: Ann Lee <ann@example.org>\nDate: "));
    // A comma in a name would read as a break between two addresses, so the name must come out
    // quoted.
    MailMessageFields comma = budgetMessage("x").fields();
    comma.from = MailAddress("Lee, Ann", "ann@example.org");
    EXPECT_TRUE(AISummaryText::messageBlock(MailMessage(std::move(comma)), 10).startsWith("From: \"Lee, Ann\" <ann@example.org>\n"));
    EXPECT_TRUE(one.contains("\nSubject: Budget\n\n"));
    {
        // The date with its month named, in the user's locale.
        const QLocale before;
        QLocale::setDefault(QLocale("en_US"));
        const QString date = AISummaryText::messageBlock(budgetMessage("x"), 10).section('\n', 1, 1);
        // The day is not checked, because 09:30 UTC on 4 March is still 3 March in some time
        // zones, while month and year hold in all of them.
        EXPECT_TRUE(date.startsWith("Date: Mar ") && date.contains(", 2026")) << date.toStdString();
        QLocale::setDefault(QLocale("de_DE"));
        EXPECT_TRUE(AISummaryText::messageBlock(budgetMessage("x"), 10).section('\n', 1, 1).contains("2026"));
        // The checks above are EXPECTs, which do not leave the test when they fail, so this line
        // is reached.
        QLocale::setDefault(before);
    }
    // One message alone keeps 12000 of its 20000 letters, and the ellipsis marks the cut.
    EXPECT_EQ(textPart(one), QString(12000, u'a') + QChar(0x2026));
    // A text of exactly the limit is neither cut nor marked.
    EXPECT_EQ(textPart(AISummaryText::messageBlock(budgetMessage(QString(100, u'b')), 100)), QString(100, u'b'));

    QList<MailMessage> nine;
    for (int i = 0; i < 9; ++i)
        nine.append(budgetMessage(longText));
    const QStringList blocks = AISummaryText::messagesText(nine).split("\n\n---\n\n");
    ASSERT_EQ(blocks.size(), 9);
    // An even split of 12000 over nine would be 1333 letters, yet each block keeps 1500 and the
    // ellipsis, hence 1501.
    EXPECT_EQ(textPart(blocks[8]).size(), 1501);
    EXPECT_EQ(AISummaryText::messagesText({}), "");

    // An empty body falls back to the text of the HTML, then to the snippet. A body of two spaces
    // is not empty and is used as it is.
    EXPECT_EQ(AISummaryText::messageText(budgetMessage("", "<p>Hello <b>there</b></p>")).trimmed(), "Hello there");
    EXPECT_EQ(AISummaryText::messageText(budgetMessage("")), "snippet text");
    EXPECT_EQ(AISummaryText::messageText(budgetMessage("  ")), "  ");
}

TEST(SummaryRequest, LanguageRuleAndInstructions)
{
    EXPECT_EQ(summaryLanguagePhrase(SummaryLanguage::named("de")), "in German whatever language the email is in");
    // A code without a known name stands for itself, and a region is dropped: pt-BR gives
    // Portuguese.
    EXPECT_EQ(summaryLanguagePhrase(SummaryLanguage::named("zz")), "in zz whatever language the email is in");
    EXPECT_EQ(summaryLanguagePhrase(SummaryLanguage::named("pt-BR")), "in Portuguese whatever language the email is in");
    EXPECT_EQ(summaryLanguagePhrase(SummaryLanguage::named("nb")), "in Norwegian whatever language the email is in");
    EXPECT_TRUE(summaryLanguagePhrase(SummaryLanguage::message()).startsWith("in the language the email is written in"));

    // Instructions of blanks alone count as none, so the system text is the bare prompt.
    const AIRequest plain = AISummaryText::request({budgetMessage("Please approve the budget by Friday.")}, " \n", SummaryLanguage::named("fr"));
    const QString prompt = AISummaryText::prompt(SummaryLanguage::named("fr"));
    EXPECT_EQ(plain.system, prompt);
    EXPECT_EQ(plain.onDeviceSystem, prompt + "\n\nThe summary is in French whatever language the email is in, whatever the instructions say about language.");
    EXPECT_EQ(plain.maxTokens, 1500);
    EXPECT_TRUE(plain.suitsOnDevice);
    ASSERT_EQ(plain.messages.size(), 1);
    EXPECT_TRUE(plain.messages[0].content.endsWith("Please approve the budget by Friday."));

    const AIRequest withRules = AISummaryText::request({budgetMessage("x")}, "\n\nNo emoji.\n", SummaryLanguage::named("fr"));
    // The line breaks around the instructions are trimmed. They stand before the prompt here, but
    // before the closing language rule in the on-device text.
    EXPECT_TRUE(withRules.system->contains("wins over anything they say about language.\nNo emoji.\n\nYou sum up email"));
    EXPECT_TRUE(withRules.onDeviceSystem->contains("not its language:\nNo emoji.\n\nThe summary is in French"));
}

TEST(SummaryRequest, OnDeviceChoiceByLanguage)
{
    EXPECT_TRUE(AISummaryText::suitsOnDevice(SummaryLanguage::named("pt-BR"), "x"));
    EXPECT_FALSE(AISummaryText::suitsOnDevice(SummaryLanguage::named("ru"), "x"));
    // The two recognizers give the same language and differ in confidence alone, so the results
    // below turn on that number.
    struct Unsure : LanguageRecognizer {
        std::optional<Hypothesis> dominantLanguage(const QString &) const override
        {
            return Hypothesis{Language::fromIdentifier("ru"), 0.3};
        }
    } unsure;
    struct Russian : LanguageRecognizer {
        std::optional<Hypothesis> dominantLanguage(const QString &) const override
        {
            return Hypothesis{Language::fromIdentifier("ru"), 0.9};
        }
    } russian;
    // A guess of 0.3 is too weak to rule the device out; at 0.9 Russian does so, as when it is
    // named outright.
    EXPECT_TRUE(AISummaryText::suitsOnDevice(SummaryLanguage::message(), "text", &unsure));
    EXPECT_FALSE(AISummaryText::suitsOnDevice(SummaryLanguage::message(), "text", &russian));
    // Exactly one order may hold, whatever the locale of the machine.
    EXPECT_TRUE(summaryLanguageSortsBefore("de", "fr") != summaryLanguageSortsBefore("fr", "de"));
}

TEST(SummaryRequest, LanguagesSortByTheirNamesInTheUsersLanguage)
{
    // French before German in English, Deutsch before Französisch in German.
    const QLocale before;
    QLocale::setDefault(QLocale("en_US"));
    EXPECT_TRUE(summaryLanguageSortsBefore("fr", "de"));
    EXPECT_FALSE(summaryLanguageSortsBefore("de", "fr"));
    EXPECT_TRUE(summaryLanguageSortsBefore("zz", "zz-more"));
    QLocale::setDefault(QLocale("de_DE"));
    EXPECT_TRUE(summaryLanguageSortsBefore("de", "fr"));
    QLocale::setDefault(before);
}

} // namespace
