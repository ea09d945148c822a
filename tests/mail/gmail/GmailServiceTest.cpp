// The mail service opens a Google account through this session: the maker
// fits, the opening is proven with the profile, the token comes from the
// service's Google cache, and the companion IMAP session is the doorbell.

#include "GmailTestSupport.h"
#include "mail/service/FakeSessions.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/OAuthAccessTokens.h"

#include <QJsonDocument>

using namespace qb;
using namespace qb::test;

namespace {

// The companion IMAP session: never opened, it only watches.
class Companion : public NoMail<ImapSessionOpening> {
public:
    // The companion stands in for a doorbell session only, so opening it is outside its part in
    // this test.
    QCoro::Task<void> open() override { unused(); }
    bool greeted() const override { return false; }
    QCoro::Task<void> closeAfterFailedOpening() override { co_return; }
    QCoro::Task<FolderWatch> watch(QString folder) override
    {
        watched.append(folder);
        // The watch counts into this object's stops by reference and shares its bell, so the
        // companion has to outlive the watches it hands out.
        co_return ringingWatch(bell, stops);
    }
    QCoro::Task<void> close() override
    {
        ++closes;
        co_return;
    }

    AsyncChannel<FolderWatch::Signal> bell;
    QStringList watched;
    int stops = 0;
    int closes = 0;
};

class GmailServiceTest : public GmailTest {};

} // namespace

TEST_F(GmailServiceTest, TheMailServiceOpensGoogleAccountsThroughThisSession)
{
    // The fake accepts T-service alone and this answer is what supplies it, so a profile request
    // carrying that token shows that the refresh went to the address set below.
    gmail.on("/token", [](const FakeGmail::Request &) {
        return FakeGmail::Answer{200, R"({"access_token":"T-service","expires_in":3600})", {}};
    });
    gmail.acceptedTokens = {"T-service"};
    // Starts from the current addresses so that only the token endpoint changes.
    ServiceAddresses addresses = ServiceAddresses::current();
    addresses.googleToken = gmail.base() + "/token";
    ScopedAddresses scoped(addresses);

    ImapMailService service;
    service.googleClientID = "google-client";
    service.googleTokens = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
    service.remoteIDs = ids;
    service.transport = std::make_shared<URLSessionHTTPClient>();
    std::shared_ptr<Companion> companion;
    // The maker leaves a second reference in the test, so the companion's counters stay readable
    // after the session has closed it.
    service.makers.imap = [&companion](ImapSessionParts) {
        companion = std::make_shared<Companion>();
        return companion;
    };
    service.makers.gmail = [](GmailSessionParts parts) { return GmailSession::make(std::move(parts)); };

    MailAccount account;
    account.id = "acct";
    account.address = "ann@gmail.com";
    account.signIn = MailAccount::SignIn::google;
    account.server = {"imap.gmail.com", 993, MailAccount::Security::tls, "ann@gmail.com"};
    const auto opened = runTask(service.session(account, "refresh-1", true));
    const auto session = std::dynamic_pointer_cast<GmailSession>(opened);
    ASSERT_TRUE(session);
    // Opening costs exactly one profile request; a second would mean the proof was repeated.
    EXPECT_EQ(gmail.count("GET", "profile"), 1);
    EXPECT_EQ(gmail.requests("GET", "profile").first().token, "T-service");
    ASSERT_TRUE(companion);

    runTask(session->folders());
    const FolderWatch watch = runTask(session->watch("INBOX"));
    EXPECT_EQ(companion->watched, QStringList{"INBOX"});
    companion->bell.send({});
    EXPECT_TRUE(waitUntil([&] { return watch.changes.buffered() >= 1; }));
    // Stopping the session's watch has to reach the companion's own stop, which raises the count
    // from 0 to 1 and finishes the bell.
    runTask(watch.stop());
    EXPECT_EQ(companion->stops, 1);
    runTask(session->close());
    EXPECT_EQ(companion->closes, 1);
}
