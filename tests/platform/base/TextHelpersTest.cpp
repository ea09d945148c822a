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
