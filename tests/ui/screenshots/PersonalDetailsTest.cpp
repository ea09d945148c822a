/*
 * Checks how personal details in a message are found. The names worth hiding come from the
 * recipients and the sender, names are cut into words, and those words together with addresses and
 * phone numbers give ranges in a text. The ranges are start and end offsets with the end left out;
 * star ranges add which of several texts they belong to.
 */
#include "ui/screenshots/PersonalDetails.h"

#include <gtest/gtest.h>

using namespace qb;
using PersonalDetails::Range;

namespace {

// Recipients' names are kept unless empty, while the sender's name also depends on the part of the
// address before the @. That part is matched by whole words, ignoring case: "support-team" has
// such a word and "othello" has none.
TEST(PersonalDetails, NamesOfAMessage)
{
    struct Case {
        const char *name;
        QList<QString> recipients;
        QString address, sender;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"an automated sender's name is left out", {QStringLiteral("Ben Hart")}, QStringLiteral("noreply@shop.example"),
         QStringLiteral("Alex Doe"), {QStringLiteral("Ben Hart")}},
        {"a person's name is kept", {}, QStringLiteral("alex@example.com"), QStringLiteral("Alex Doe"), {QStringLiteral("Alex Doe")}},
        {"a word inside a name part is no automated word", {}, QStringLiteral("j.newsome@example.com"),
         QStringLiteral("Jo Newsome"), {QStringLiteral("Jo Newsome")}},
        {"nor inside a longer local part", {}, QStringLiteral("othello@example.com"), QStringLiteral("Othello"),
         {QStringLiteral("Othello")}},
        {"a whole word among others", {}, QStringLiteral("support-team@example.com"), QStringLiteral("Acme Support"), {}},
        {"an automated word with digits after", {}, QStringLiteral("Info2024@example.com"), QStringLiteral("Acme"), {}},
        {"the hyphenated forms", {}, QStringLiteral("do-not-reply@example.com"), QStringLiteral("Acme"), {}},
        {"empty names dropped", {QString(), QStringLiteral("Cy")}, QStringLiteral("@"), QString(), {QStringLiteral("Cy")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PersonalDetails::names(c.recipients, c.address, c.sender), c.expected) << c.name;
}

TEST(PersonalDetails, Words)
{
    // Hyphens and straight apostrophes hold a word together; spaces, brackets and digits end it,
    // so "(2nd)" leaves "nd".
    EXPECT_EQ(PersonalDetails::words(QStringLiteral("Ann-Marie O'Neil (2nd)")),
              (QStringList{QStringLiteral("Ann-Marie"), QStringLiteral("O'Neil"), QStringLiteral("nd")}));
    // The curly apostrophe does split, unlike the straight one above.
    EXPECT_EQ(PersonalDetails::words(QStringLiteral("Zoë’s")), (QStringList{QStringLiteral("Zoë"), QStringLiteral("s")}));
}

TEST(PersonalDetails, Ranges)
{
    struct Case {
        const char *name;
        QString text;
        QStringList names;
        QList<Range> expected;
    };
    // Offsets count UTF-16 units as QString does. In "Annabel met Ann" the name starts at 12 and
    // ends before 15; the emoji takes two units and the space one, so Ann begins at 3. The address
    // gives the single range 9 to 29, with no second one for the "doe" inside it.
    const std::vector<Case> cases{
        {"only a whole word", QStringLiteral("Annabel met Ann"), {QStringLiteral("Ann Lee")}, {{12, 15}}},
        {"case and diacritics ignored", QStringLiteral("ANN and Ånn"), {QStringLiteral("Ann")}, {{0, 3}, {8, 11}}},
        {"short words are no names", QStringLiteral("Al Li came"), {QStringLiteral("Al Li")}, {}},
        {"an address covers a surname in it", QStringLiteral("write to jane.doe@example.com today"),
         {QStringLiteral("Jane Doe")}, {{9, 29}}},
        {"a phone number of ten digits", QStringLiteral("Call 415-555-0132 now"), {}, {{5, 17}}},
        {"six digits are no phone number", QStringLiteral("Code 123-456 here"), {}, {}},
        {"an emoji shifts by two", QStringLiteral("😀 Ann"), {QStringLiteral("Ann")}, {{3, 6}}},
        {"nothing personal", QStringLiteral("The weather is fine."), {QStringLiteral("Ann Lee")}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PersonalDetails::ranges(c.text, c.names), c.expected) << c.name;
    // Star ranges carry the text's index.
    const auto stars = PersonalDetails::starRanges({QStringLiteral("nothing"), QStringLiteral("to ann@x.org")}, {});
    ASSERT_EQ(stars.size(), 1);
    EXPECT_EQ(stars[0], (PersonalDetails::StarRange{1, 3, 12}));
}

} // namespace
