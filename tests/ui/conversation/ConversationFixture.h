#pragma once

// A store with two accounts (a@example.com is the user's) and a way to put
// a conversation of many messages into account a's inbox.

#include "StoreFixture.h"

#include "app/mail/LibraryMail.h"
#include "mail/model/FollowUp.h"
#include "mail/text/ReadingChoices.h"
#include "ui/window/ViewMakers.h"
#include "support/TestSupport.h"

namespace qb::test {

class ConversationTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setLoadsRemoteImages(false);
        prefs->setRemembersImageSenders(false);
        prefs->setThreadNewestFirst(false);
        prefs->setThreadStyle(ThreadStyle::thread);
        standardAccounts();
        reading = std::make_unique<ReadingChoices>(*defaults);
    }
    void TearDown() override
    {
        reading.reset();
        StoreTest::TearDown();
    }

    // The makers the message views are made with: `base` (or none) with the
    // test's own reading services, as the application hands its own.
    SharedViewMakers viewMakers(const SharedViewMakers &base = {}) const
    {
        auto made = std::make_shared<ViewMakers>(base ? *base : ViewMakers());
        made->reading = reading->services();
        return made;
    }

    // What the application hands the conversation's views of the store.
    ConversationMail conversationMail() const { return LibraryMail(store.get()).conversation; }

    // `count` messages an hour apart, ending `hoursAgo` ago; every third
    // from the user. `edit` sets further fields (index, fields).
    QList<MailMessage> conversation(int count, double hoursAgo = 1,
                                    const std::function<void(int, MailMessageFields &)> &edit = {})
    {
        QList<MailMessage> out;
        for (int i = 0; i < count; ++i) {
            const double daysAgo = (hoursAgo + double(count - 1 - i)) / 24.0;
            out.append(makeMessage(u8("a/INBOX"), quint32(i + 1), u8("a"), daysAgo, [&](MailMessageFields &f) {
                f.subject = i == 0 ? u8("Spring trip") : u8("Re: Spring trip");
                const bool mine = i % 3 == 1;
                f.from = mine ? MailAddress{u8("Ann"), u8("a@example.com")}
                              : MailAddress{u8("Maya Lindqvist"), u8("maya@northwind.example")};
                f.to = {mine ? MailAddress{u8("Maya Lindqvist"), u8("maya@northwind.example")}
                             : MailAddress{u8("Ann"), u8("a@example.com")}};
                f.isUnread = false;
                f.isBodyLoaded = true;
                f.body = QStringLiteral("Message %1 of the trip.").arg(i + 1);
                f.messageID = QStringLiteral("<m%1@northwind.example>").arg(i + 1);
                if (edit)
                    edit(i, f);
            }));
        }
        put(out);
        return out;
    }

    // The user's unfinished reply in account a's Drafts, stored.
    MailMessage draftReply(quint32 uid)
    {
        const MailMessage draft = makeMessage(u8("a/Drafts"), uid, u8("a"), 0.01, [](MailMessageFields &f) {
            f.subject = u8("Re: Spring trip");
            f.from = MailAddress{u8("Ann"), u8("a@example.com")};
            f.isBodyLoaded = true;
            f.body = u8("Half a reply");
        });
        put({draft});
        return draft;
    }

    // The user's sent message waiting for Maya's reply, reminding tomorrow.
    static FollowUp waitingForMaya(const MailMessage &sent)
    {
        FollowUp waiting;
        waiting.accountID = sent.accountID();
        waiting.messageID = sent->messageID.value_or(QString());
        waiting.to = {MailAddress{u8("Maya Lindqvist"), u8("maya@northwind.example")}};
        waiting.sentAt = sent->date;
        waiting.remindAt = Date::fromSecondsSince1970(Date::now().secondsSince1970() + 86400);
        return waiting;
    }

    std::unique_ptr<ReadingChoices> reading;
};

} // namespace qb::test
