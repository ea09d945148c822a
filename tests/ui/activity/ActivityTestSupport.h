#pragma once

#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "tracking/MailTracker.h"

#include <QTemporaryDir>
#include <memory>

namespace qb::test {

// A tracker in memory with two sent messages and the events the panel shows.
struct ActivityFixture {
    static constexpr double nowSince1970 = 1800000000;

    ActivityFixture()
    {
        tracker.now = [] { return Date::fromSecondsSince1970(nowSince1970); };
        tracker.notify = [](const QString &, const QString &, const QString &) {};
    }
    static Date ago(double seconds) { return Date::fromSecondsSince1970(nowSince1970 - seconds); }
    static MailTracker::Tracked message(const QString &id, const QString &subject, QList<MailAddress> to)
    {
        MailTracker::Tracked t;
        t.id = id;
        t.key = "k" + id;
        t.accountID = "acc";
        t.messageID = "<" + id + "@x>";
        t.subject = subject;
        t.recipients = std::move(to);
        t.links = {"https://plans.example/q3"};
        t.sentAt = ago(86400);
        t.asksReceipt = true;
        t.tracksOpens = true;
        return t;
    }
    static MailTracker::Event event(const QString &id, const QString &trackedID, MailTracker::Event::Kind kind,
                                    double secondsAgo, QString via = "direct")
    {
        MailTracker::Event e;
        e.id = id;
        e.trackedID = trackedID;
        e.kind = kind;
        e.at = ago(secondsAgo);
        e.via = std::move(via);
        if (kind == MailTracker::Event::Kind::click)
            e.link = "https://plans.example/q3";
        return e;
    }
    // Three opens (one through Apple's proxy), two clicks and a receipt.
    void fill()
    {
        using Kind = MailTracker::Event::Kind;
        tracker.addSynced({message("m1", "Quarterly plan", {MailAddress("Dana Reyes", "dana@example.com")}),
                           message("m2", "Lunch on Friday?", {MailAddress("", "sam@example.com"), MailAddress("", "kim@example.com")})});
        tracker.record({event("s1", "m1", Kind::open, 7200, "apple"), event("s2", "m1", Kind::open, 3600),
                        event("s3", "m1", Kind::open, 600), event("s4", "m1", Kind::click, 500),
                        event("s5", "m1", Kind::click, 400), event("r1", "m2", Kind::receipt, 120),
                        event("s9", "gone", Kind::open, 90000)});
    }

    QTemporaryDir home;
    UserDefaults defaults{home.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    MailTracker tracker{&prefs, nullptr, {}};
};

} // namespace qb::test
