#include "platform/base/Text.h"

#include <gtest/gtest.h>

using namespace qb;

TEST(TextPlaceholders, FillsInOnePass)
{
    const struct {
        const char *format;
        QStringList values;
        const char *expected;
    } cases[] = {
        {"%@ at %@", {"Saturday", "9:00"}, "Saturday at 9:00"},
        // A value is never read for placeholders itself.
        {"%@ at %@", {"%@", "9:00"}, "%@ at 9:00"},
        {"%@ is %1", {"%1", "x"}, "%1 is %1"},
        {"%lld messages moved to %@", {"3", "Archive"}, "3 messages moved to Archive"},
        {"%d, %ld", {"1", "2"}, "1, 2"},
        // Positions, for translations that put the values in another order.
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"%1$@ and again %1$@", {"a"}, "a and again a"},
        {"%2 then %1", {"a", "b"}, "b then a"},
        {"%10 of %1", {"a"}, "%10 of a"},
        // What has no value, or is no placeholder, stays as written.
        {"%@ and %@", {"a"}, "a and %@"},
        {"%3$@", {"a"}, "%3$@"},
        {"%1$x", {"a"}, "%1$x"},
        {"100% sure, %0 and %", {}, "100% sure, %0 and %"},
        {"%1%% of %3", {"5", "unused", "the quota"}, "5%% of the quota"},
        {"%10 items", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten items"},
        {"caf\u00e9 %@", {"\u2713"}, "caf\u00e9 \u2713"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text::fillPlaceholders(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected)) << c.format;
}

TEST(TextFolding, DotlessIReadsAsI)
{
    EXPECT_EQ(text::foldDotlessI(QStringLiteral("KIRMIZI kırmızı")), QStringLiteral("KIRMIZI kirmizi"));
    EXPECT_TRUE(text::hasDotlessI(u"ı"));
    EXPECT_FALSE(text::hasDotlessI(u"İi"));
    const QString plain = QStringLiteral("plain");
    EXPECT_EQ(text::foldDotlessI(plain), plain);
}

TEST(TextHelpers, ShortTimesLeaveOutSeconds)
{
    const QTime time(16, 5, 42);
    const struct {
        QLocale locale;
        const char *expected;
    } cases[] = {
        {QLocale::c(), "16:05"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "4:05\u202fPM"},
        {QLocale(QLocale::German, QLocale::Germany), "16:05"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "16.05"},
    };
    for (const auto &c : cases) {
        const QString got = text::shortTime(c.locale, time);
        EXPECT_FALSE(got.contains(QLatin1String("42"))) << got.toStdString();
        // Some locales use a narrow space before AM/PM, others a plain one.
        EXPECT_EQ(QString(got).replace(QChar(0x202F), u' '), QString::fromUtf8(c.expected).replace(QChar(0x202F), u' '))
            << c.locale.name().toStdString();
    }
}

// Outside text on one line: nothing in it turns the text around, and nothing
// invisible lets it pass for other text; what emoji and joining scripts need stays.
TEST(TextHelpers, OneLineOfOutsideTextShowsWhatItHolds)
{
    const QString bad = QString(QChar(QChar::ReplacementCharacter));
    const struct {
        QString given;
        QString shown;
    } cases[] = {
        {QStringLiteral("\u202Eelpmaxe.knab@ylperon"), "elpmaxe.knab@ylperon"},
        {QStringLiteral("\u202Axx\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C"), "xx"},
        {QStringLiteral("\u202ExobnI"), "xobnI"},
        {QStringLiteral("Inbox\u200B"), "Inbox" + bad},
        {QStringLiteral("In\u2060box\uFEFF"), "In" + bad + "box" + bad},
        {QStringLiteral("Inbox\u200D"), "Inbox" + bad},
        {QStringLiteral("In\u200Cbox"), "In" + bad + "box"},
        {QStringLiteral("Inbox\uFE0F"), "Inbox" + bad},
        {QStringLiteral("Pay\u00ADroll \u3164"), "Pay" + bad + "roll " + bad},
        {"two\nlines\tand\u2028more", "two lines and more"},
        // A family emoji, a flag of a subdivision, a heart as emoji.
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family")},
        {QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"),
         QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F")},
        {QStringLiteral("\u2764\uFE0F Love"), QStringLiteral("\u2764\uFE0F Love")},
        // Persian joins with ZWNJ, Devanagari with ZWJ; right-to-left names draw as they are.
        {QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"), QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")},
        {QStringLiteral("\u0915\u094D\u200D\u0937"), QStringLiteral("\u0915\u094D\u200D\u0937")},
        {QStringLiteral("\u05D3\u05E0\u05D9 \u05DB\u05D4\u05DF"), QStringLiteral("\u05D3\u05E0\u05D9 \u05DB\u05D4\u05DF")},
        {"Dee Park", "Dee Park"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text::shownInLine(c.given).toStdString(), c.shown.toStdString()) << c.given.toStdString();
    // Where even their absence must show, they are marked.
    EXPECT_EQ(text::shownInLine(QStringLiteral("\u2066Trash\u2069"), text::BidiControls::marked), bad + "Trash" + bad);
    for (const char32_t c : {0x202A, 0x202E, 0x2066, 0x2069, 0x200E, 0x200F, 0x061C})
        EXPECT_TRUE(text::isBidiControl(c)) << int(c);
    for (const char32_t c : {0x200B, 0x200D, 0x2065, 0x202F, 0x05D0})
        EXPECT_FALSE(text::isBidiControl(c)) << int(c);
}
