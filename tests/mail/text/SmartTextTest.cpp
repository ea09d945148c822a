#include "mail/model/MailCategory.h"
#include "mail/model/MailTraits.h"
#include "mail/model/SidebarOrder.h"
#include "mail/model/SidebarSection.h"
#include "mail/model/SmartFilter.h"
#include "mail/model/SmartRule.h"
#include "mail/text/ConversationSubject.h"
#include "mail/text/ReplyRequest.h"
#include "platform/base/FoldedText.h"

#include <gtest/gtest.h>

#include <QSet>
#include <array>
#include <vector>

using namespace qb;

namespace {

QStringList L(const char *s) { return QString::fromUtf8(s).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

// ---- categories ----

TEST(MailCategoryRules, ClassifiesByRuleProviderSenderAndHeaders)
{
    using C = MailCategory;
    const auto traits = [](bool unsub, bool list, bool discussion, bool bulk, bool automated,
                           std::optional<MailCategory> provider = std::nullopt) {
        return std::optional<MailTraits>(MailTraits{unsub, list, discussion, bulk, automated, provider});
    };
    struct Case {
        const char *name;
        std::optional<MailTraits> traits;
        const char *sender;
        std::optional<MailCategory> rule;
        bool hasWritten;
        MailCategory expected;
    } cases[] = {
        {"plain mail from a person", std::nullopt, "Ann@Example.org", std::nullopt, false, C::primary},
        {"sub-domain of a social network", std::nullopt, "notify@mail.linkedin.com", std::nullopt, false, C::social},
        {"only the same letters", std::nullopt, "ann@notlinkedin.com", std::nullopt, false, C::primary},
        {"rule wins over provider", traits(false, false, false, false, false, C::promotions), "a@x.org", C::social, false, C::social},
        {"provider wins over social domain and headers", traits(true, true, true, true, true, C::primary), "a@facebook.com", std::nullopt, false, C::primary},
        {"automated from a social domain", traits(false, false, false, false, true), "a@x.com", std::nullopt, false, C::social},
        {"automated", traits(false, false, false, false, true), "ann@example.org", std::nullopt, false, C::updates},
        {"no-reply sender", std::nullopt, "no_reply@shop.example", std::nullopt, true, C::updates},
        {"unsubscribe and list precedence", traits(true, false, true, false, false), "a@b.org", std::nullopt, false, C::forums},
        {"unsubscribe alone, written to", traits(true, false, false, false, false), "a@b.org", std::nullopt, true, C::promotions},
        {"list id, written to", traits(false, true, false, false, false), "a@b.org", std::nullopt, true, C::primary},
        {"list id, never written", traits(false, true, false, false, false), "a@b.org", std::nullopt, false, C::updates},
        {"discussion, never written", traits(false, false, true, false, false), "a@b.org", std::nullopt, false, C::forums},
        {"two at signs split at the last", std::nullopt, "a@b@facebook.com", std::nullopt, false, C::social},
        {"no at sign is a local part only", std::nullopt, "facebook.com", std::nullopt, false, C::primary},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailCategory::classify(c.traits, QString::fromUtf8(c.sender), c.rule, c.hasWritten), c.expected) << c.name;
}

TEST(MailCategoryRules, GmailLabelsAndSenderTests)
{
    EXPECT_EQ(MailCategory::fromGmailLabels({"INBOX", "CATEGORY_UPDATES", "CATEGORY_PERSONAL"}), MailCategory::updates);
    EXPECT_EQ(MailCategory::fromGmailLabels({"CATEGORY_PERSONAL", "CATEGORY_UPDATES"}), MailCategory::primary);
    EXPECT_EQ(MailCategory::fromGmailLabels({"category_updates", "UNREAD"}), std::nullopt);
    EXPECT_EQ(MailCategory::fromGmailLabels({}), std::nullopt);

    for (const char *yes : {"mailer-daemon", "no_reply", "do-not-reply", "billing.team", "noreply-alerts", "notifications"})
        EXPECT_TRUE(isNoReplyAddress(QString::fromUtf8(yes))) << yes;
    for (const char *no : {"info", "ann", "replies", "noreplies", ""})
        EXPECT_FALSE(isNoReplyAddress(QString::fromUtf8(no))) << no;
    EXPECT_TRUE(isSocialDomain(u"x.com"));
    EXPECT_TRUE(isSocialDomain(u"em.x.com"));
    EXPECT_FALSE(isSocialDomain(u"box.com"));
    EXPECT_FALSE(isSocialDomain(u""));
    EXPECT_EQ(MailCategory(MailCategory::forums).title(), "Forums");
    EXPECT_EQ(MailCategory(MailCategory::primary).detail(), "People, and anyone you moved here");
}

TEST(MailTraitsRules, ReadFromHeaders)
{
    using H = MailTraits::Headers;
    const auto read = [](const H &h) { return MailTraits::fromHeaders(std::nullopt, h); };
    EXPECT_EQ(read({}), MailTraits{});
    EXPECT_TRUE(read({{"precedence", "Bulk "}}).isBulk);
    const auto list = read({{"Precedence", "list"}});
    EXPECT_TRUE(list.isDiscussion);
    EXPECT_FALSE(list.isBulk);
    EXPECT_FALSE(read({{"Auto-Submitted", "No"}}).isAutomated);
    EXPECT_TRUE(read({{"AUTO-SUBMITTED", "auto-generated"}}).isAutomated);
    EXPECT_TRUE(read({{"List-Unsubscribe", "<mailto:x@y>"}, {"List-Id", "<a.b>"}}).unsubscribes);
    EXPECT_FALSE(read({{"List-Unsubscribe", "  "}}).unsubscribes);
    EXPECT_TRUE(read({{"X-Mailgun-Sid", "abc"}}).isBulk);
    // Only the first header of a name counts.
    EXPECT_FALSE(read({{"Feedback-ID", ""}, {"Feedback-ID", "1:2:3"}}).isBulk);
    EXPECT_EQ(MailTraits::fromHeaders(MailCategory::social, {}).provider, MailCategory::social);
}

// ---- needs reply ----

TEST(ReplyRequestRules, AsksSomething)
{
    for (const char *yes : {"Lunch tomorrow?", "PLEASE send the file", "明天有空吗？", "هل أنت متاح؟", "Kannst du das prüfen",
                            "pode me ajudar", "Lu\u0308tfen bak"})
        EXPECT_TRUE(asksSomething(QString::fromUtf8(yes))) << yes;
    for (const char *no : {"Here is the report.", "Eu pode", "?\u0301", ""})
        EXPECT_FALSE(asksSomething(QString::fromUtf8(no))) << no;
    EXPECT_EQ(requestPhrases().size(), 44u);
}

TEST(ConversationSubjectRules, TakesOffReplyAndForwardPrefixes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Re: Lunch", "lunch"},
        {"RE: Fwd: AW: Lunch ", "lunch"},
        {"Re[2]: Lunch", "lunch"},
        {"SV: Möte", "möte"},
        {"Re : Déjeuner", "déjeuner"},
        {"  AW [3] :  Re:hello \n  World ", "hello world"},
        {"İlt: Konu", "konu"},
        {"FW: wg: Vs:YNT : ilt: x", "x"},
        {"Fwdx: Rex: a", "fwdx: rex: a"},
        {"R", "r"},
        {"Reply needed", "reply needed"},
        {"", ""},
        {"already plain", "already plain"},
        {"Tabs\tand  doubles\x0b\r\nend ", "tabs and doubles end"},
        {" \nLeading line", "leading line"},
        {"MiXeD \u00c0\u00c9 case", "mixed \u00e0\u00e9 case"},
        {"Gro\u00df\u00a0\u0130X", "gro\u00df i\u0307x"},
    };
    // Written after what a run already holds, the same key.
    std::vector<char16_t> run{u'x'};
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(normalizedSubject(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
        const std::size_t at = run.size();
        appendNormalizedSubject(QString::fromUtf8(in), run);
        EXPECT_EQ(QStringView(run.data() + at, qsizetype(run.size() - at)), QString::fromUtf8(out)) << in;
    }
    EXPECT_EQ(run.front(), u'x');
    // One that is normal already is the subject itself, not a copy.
    const QString plain = QStringLiteral("plain words");
    EXPECT_EQ(normalizedSubject(plain).constData(), plain.constData());
}

// The one-pass paths lower-case a code point at a time; the key must stay
// what collapsing the blanks and lower-casing the whole text gives.
TEST(ConversationSubjectRules, OnePassAgreesWithWholeTextLowerCasing)
{
    const auto keys = [](const QString &in) {
        std::vector<char16_t> run{u'x'};
        appendNormalizedSubject(in, run);
        return std::array<QString, 3>{normalizedSubject(in), normalizedSubject(QStringView(in)),
                                      QString(reinterpret_cast<const QChar *>(run.data() + 1), qsizetype(run.size() - 1))};
    };
    const QString high(QChar(0xd83d)), low(QChar(0xde00));
    const QString cases[] = {
        QString::fromUtf8("Re: ВОПРОС Задача Ёлка"),
        QString::fromUtf8("ΟΔΟΣ ΣΟΦΟΣ ς Σ"),              // final sigma: toLower takes no context
        QString::fromUtf8("İSTANBUL ılık IŞIK İ"),        // dotted capital I lowers to two units
        QString::fromUtf8("İlt: KONU İçin"),
        QString::fromUtf8("ﬁLE ﬀ Ǆ ǅ ǆ ǈ"),              // ligatures and title-case digraphs
        QString::fromUtf8("ÉCOLE Ǟ"),   // combining marks
        QString::fromUtf8("ＲＥ： ＡＢＣ　ｄｅｆ"),          // full-width letters, ideographic space
        QString::fromUtf8("AW: Größe ẞ Straße"),
        QString::fromUtf8("Fwd: 会議 の 件"),
        QString::fromUtf8("ΑΠ: Θέμα; Отв: Тема; Rép : Réunion"),
        QString::fromUtf8("SV: Kelvin K Ångström Å"), // signs that lower to ASCII and Latin-1
        QString::fromUtf8("  Re: LunchNow​ZW"),
        QString::fromUtf8("Party 🎉 𐐀𐐁 DESERET 𞤀"),      // supplementary letters
        QString::fromUtf8("Ꭰ Ᏸ ꭰ Ა Ⴀ"),                 // Cherokee, Georgian
        QStringLiteral("Unpaired ") + high + QStringLiteral(" X"),
        QStringLiteral("Lone ") + low + QStringLiteral(" Y"),
        QStringLiteral("Trailing ") + high,
        high + low + QStringLiteral(" Pair"),
        QString::fromUtf8("  ÀÉ  	  ÎÕ  "),
    };
    for (const QString &in : cases) {
        const QString whole = normalizedSubjectWhole(in);
        for (const QString &key : keys(in))
            EXPECT_EQ(key, whole) << in.toStdString();
    }

    // Every code point on its own, between letters that stay and change.
    QStringList differing;
    for (char32_t c = 0; c <= 0x10ffff; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString in = QStringLiteral("Ab") + QString::fromUcs4(&c, 1) + QStringLiteral("cD");
        const QString whole = normalizedSubjectWhole(in);
        const auto got = keys(in);
        if (got[0] != whole || got[1] != whole || got[2] != whole)
            differing.append(QString::number(uint(c), 16));
    }
    EXPECT_TRUE(differing.isEmpty()) << differing.mid(0, 20).join(u' ').toStdString();
}

// ---- smart rules ----

TEST(SmartRuleRules, CompletenessDaysAndWords)
{
    using F = SmartRule::Field;
    struct Case {
        F field;
        const char *value;
        bool complete;
    } cases[] = {
        {F::from, "", false},        {F::from, " \t", false},   {F::from, "\n", true},   {F::subject, "x", true},
        {F::account, "a1", true},    {F::label, " ", false},    {F::unread, "", true},   {F::starred, "junk", true},
        {F::attachments, "", true},  {F::received, "7", true},  {F::received, "+3", true}, {F::received, "0", false},
        {F::received, "-2", false},  {F::received, "", false},  {F::received, " 7", false}, {F::received, "7d", false},
        {F::received, "99999999999999999999", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ((SmartRule{"r", c.field, false, QString::fromUtf8(c.value)}.isComplete()), c.complete)
            << SmartRule::rawValue(c.field).toStdString() << " '" << c.value << "'";

    EXPECT_EQ(SmartRule::readDays(u"-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(SmartRule::readDays(u"9223372036854775807"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(SmartRule::readDays(u"9223372036854775808"), std::nullopt);
    EXPECT_EQ(SmartRule::readDays(u"-"), std::nullopt);
    EXPECT_EQ(SmartRule::readDays(u"٣"), std::nullopt) << "ASCII digits only";

    EXPECT_EQ(SmartRule::words(u" anna\texample.org\u2028 x "), (QStringList{"anna", "example.org", "x"}));
    EXPECT_TRUE(SmartRule::words(u" \n ").isEmpty());
    EXPECT_EQ(SmartRule::title(F::words), "Any Text");
    EXPECT_EQ(SmartRule::operators(F::received), std::make_pair(QString("in the last"), QString("before the last")));
    EXPECT_EQ(SmartRule::allFields().size(), 10);
}

TEST(SmartRuleRules, HugeDayCountsAreBoundedNotOverflowed)
{
    const Date now(800'000'000);
    EXPECT_EQ(SmartRule::receivedCutoff(now, 7), Date(800'000'000 - 604'800));
    // The largest stored values reach far past every date, in both directions.
    const Date far = SmartRule::receivedCutoff(now, std::numeric_limits<qint64>::max());
    const Date future = SmartRule::receivedCutoff(now, std::numeric_limits<qint64>::min());
    EXPECT_LT(far, Date::distantPast());
    EXPECT_GT(future, Date::distantFuture());
    EXPECT_TRUE(std::isfinite(far.secondsSinceReferenceDate()));
}

TEST(FoldedTextRules, IgnoresCaseAndDiacriticsAnywhere)
{
    EXPECT_TRUE(FoldedNeedle(u"muller").isFoundIn(u"Herr MÜLLER"));
    EXPECT_TRUE(FoldedNeedle(u"Müller").isFoundIn(u"mueller muller"));
    EXPECT_TRUE(FoldedNeedle(u"voice").isFoundIn(u"Invoice"));
    EXPECT_TRUE(FoldedNeedle(u"strasse").isFoundIn(u"Hauptstraße"));
    EXPECT_TRUE(FoldedNeedle(u"e\u0301te\u0301").isFoundIn(u"ÉTÉ"));
    EXPECT_FALSE(FoldedNeedle(u"zürich").isFoundIn(u"Zurch"));
    EXPECT_FALSE(FoldedNeedle(u"пример").isFoundIn(u"primer"));
}

// ---- sidebar ----

TEST(SidebarRecords, SectionsAndFilters)
{
    EXPECT_EQ(allSidebarSections().size(), 6);
    for (const auto s : allSidebarSections())
        EXPECT_EQ(sidebarSectionFromRawValue(rawValue(s)), s);
    EXPECT_EQ(sidebarSectionFromRawValue(u"folders"), std::nullopt);
    EXPECT_EQ(title(SidebarSection::pinned), "Folders");

    EXPECT_EQ(SmartFilter::needsReply(), SmartFilter::needsReply());
    EXPECT_NE(SmartFilter::needsReply(), SmartFilter::waiting());
    EXPECT_NE(SmartFilter::category(MailCategory::updates), SmartFilter::category(MailCategory::social));
    EXPECT_EQ(qHash(SmartFilter::category(MailCategory::social)), qHash(SmartFilter::category(MailCategory::social)));
    EXPECT_EQ(SmartFilter::waiting().title(), "Waiting");
    EXPECT_EQ(SmartFilter::category(MailCategory::social).title(), "Social");
}

TEST(SidebarOrderRules, MergesSavedOrderWithDefaults)
{
    const QStringList defaults = L("smartInbox mailboxes pinned labels smartFolders accounts");
    const auto merged = [&](const char *saved) {
        QStringList out;
        for (const qsizetype i : SidebarOrder::mergedOrder(L(saved), defaults))
            out.append(defaults[i]);
        return out.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(merged(""), "smartInbox mailboxes pinned labels smartFolders accounts");
    EXPECT_EQ(merged("accounts smartInbox"), "accounts smartInbox mailboxes pinned labels smartFolders");
    // Each missing entry follows its nearest earlier default neighbour.
    EXPECT_EQ(merged("labels pinned"), "smartInbox mailboxes labels smartFolders accounts pinned");
    // A missing first entry comes first; unknown and repeated keys are ignored.
    EXPECT_EQ(merged("gone accounts mailboxes accounts"), "smartInbox accounts mailboxes pinned labels smartFolders");
}

TEST(SidebarOrderRules, MovesKeys)
{
    const auto moved = [](const char *key, std::optional<QString> target, const char *keys) {
        return SidebarOrder::movedKeys(QString::fromLatin1(key), target, L(keys)).join(' ').toStdString();
    };
    EXPECT_EQ(moved("d", QString("b"), "a b c d"), "a d b c");
    EXPECT_EQ(moved("a", std::nullopt, "a b c"), "b c a");
    EXPECT_EQ(moved("a", QString("a"), "a b c"), "a b c");
    EXPECT_EQ(moved("x", QString("a"), "a b c"), "a b c");
    EXPECT_EQ(moved("a", QString("zz"), "a b c"), "b c a");
    EXPECT_EQ(SidebarOrder::rawValue(SidebarOrder::List::smartInbox), "smartInbox");
}
