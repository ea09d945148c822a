/*
 * Checks how a MailUsage turns calls of count() into the figures that snapshot() hands out. A
 * count goes in under an operation's name and comes out under "asked_" plus the part before the
 * bracket, while the sum of the operations stands under asked_in_all. Names without brackets, such
 * as bytes and fresh_sleep, are listed too, but they stay out of that sum and of lastAsked().
 */
#include "mail/model/MailUsage.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace qb;

namespace {

TEST(MailUsage, EmptySnapshot)
{
    MailUsage usage;
    const auto s = usage.snapshot();
    EXPECT_EQ(s, (std::map<QString, qint64>{{QStringLiteral("asked_in_all"), 0}, {QStringLiteral("asked_minutes"), 0}}));
    EXPECT_FALSE(usage.lastAsked());
}

TEST(MailUsage, CountsOperationsAndOthers)
{
    MailUsage usage;
    for (int i = 0; i < 3; ++i)
        usage.count(QStringLiteral("folders()"));
    usage.count(QStringLiteral("bytes"), 5000);
    usage.count(QStringLiteral("fresh_sleep"));
    const auto s = usage.snapshot();
    EXPECT_EQ(s.at(QStringLiteral("asked_bytes")), 5000);
    EXPECT_EQ(s.at(QStringLiteral("asked_folders")), 3);
    EXPECT_EQ(s.at(QStringLiteral("asked_in_all")), 3);
    EXPECT_EQ(s.at(QStringLiteral("asked_fresh_sleep")), 1);
    EXPECT_EQ(usage.lastAsked(), QStringLiteral("folders"));
}

TEST(MailUsage, TopTwelveButEveryFreshAndLimitCounter)
{
    MailUsage usage;
    for (int i = 0; i < 14; ++i)
        usage.count(QStringLiteral("op%1(x:)").arg(i, 2, 10, QLatin1Char('0')), 100 + i);
    usage.count(QStringLiteral("fresh_stuck"), 1);
    usage.count(QStringLiteral("limit_refusals"), 2);
    // Same part before "(": the smaller count is kept.
    usage.count(QStringLiteral("body(uid:in:)"), 500);
    usage.count(QStringLiteral("body(uids:)"), 400);
    const auto s = usage.snapshot();
    EXPECT_EQ(s.at(QStringLiteral("asked_body")), 400);
    EXPECT_TRUE(s.count(QStringLiteral("asked_op13")));
    EXPECT_FALSE(s.count(QStringLiteral("asked_op00")));
    // Twelve places go to the largest operation counts. The two body entries, 500 and 400, take
    // one place each although they end up under one name, so ten are left for op13 down to op04,
    // and op03 with 103 is the first one out.
    EXPECT_FALSE(s.count(QStringLiteral("asked_op03")));
    EXPECT_TRUE(s.count(QStringLiteral("asked_op04")));
    EXPECT_EQ(s.at(QStringLiteral("asked_fresh_stuck")), 1);
    EXPECT_EQ(s.at(QStringLiteral("asked_limit_refusals")), 2);
    // 500 + 400: both body counts enter the total, even though the snapshot shows just 400.
    qint64 all = 900;
    for (int i = 0; i < 14; ++i)
        all += 100 + i;
    EXPECT_EQ(s.at(QStringLiteral("asked_in_all")), all);
    EXPECT_EQ(usage.lastAsked(), QStringLiteral("body"));
}

TEST(MailUsage, CountsFromTwoThreadsAtOnce)
{
    MailUsage usage;
    std::thread other([&] {
        for (int i = 0; i < 20000; ++i)
            usage.count(QStringLiteral("body(uid:in:)"));
    });
    for (int i = 0; i < 20000; ++i)
        usage.count(QStringLiteral("body(uid:in:)"));
    // The join has to come before the snapshot, or counts of the other thread could still be on
    // their way.
    other.join();
    EXPECT_EQ(usage.snapshot().at(QStringLiteral("asked_body")), 40000);
}

} // namespace
