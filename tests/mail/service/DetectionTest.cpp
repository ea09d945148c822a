// Account detection: the result value and provider inference, the
// autoconfiguration documents (from a local web server), DNS records, probes
// and the detector's run.

#include "ServiceTestSupport.h"
#include "mail/service/AccountDetector.h"
#include "mail/service/SettingsFileReader.h"
#include "platform/base/Async.h"
#include "platform/base/RequiredService.h"
#include "support/servers/SmtpTestServer.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::LocalWebServer;
using qb::test::runTask;
using qb::test::ScopedAddresses;
using qb::test::TcpRelay;
using Source = AccountDetection::Source;
using Server = AccountDetection::Server;
using Sec = MailAccount::Security;

namespace {

// Builds a result for example.com by hand. With both servers left out it stands for a detection
// that knows its source and nothing else.
AccountDetection detection(Source source, std::optional<Server> incoming = {}, std::optional<Server> outgoing = {})
{
    AccountDetection d;
    d.domain = "example.com";
    d.source = source;
    d.incoming = incoming;
    d.outgoing = outgoing;
    return d;
}

// Wraps servers in a minimal autoconfiguration document. The extra text goes in front of them at
// provider level, which is where a display name of the provider belongs.
QByteArray document(const QString &servers, const QString &extra = {})
{
    return (QStringLiteral("<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\"><emailProvider id=\"example.com\">")
            + extra + servers + QStringLiteral("</emailProvider></clientConfig>"))
        .toUtf8();
}

// One server element. The default user is the placeholder for the full address, which the reader
// reports as no username at all, since that is what a draft assumes anyway.
QString server(const char *element, const char *type, const char *host, const char *port, const char *socket,
               const char *user = "%EMAILADDRESS%")
{
    return QStringLiteral("<%1 type=\"%2\"><hostname>%3</hostname><port>%4</port><socketType>%5</socketType>"
                          "<username>%6</username><authentication>password-cleartext</authentication></%1>")
        .arg(element, type, host, port, socket, user);
}

std::optional<AccountDetection> readDoc(const QByteArray &doc, const QString &address = "ann@example.com")
{
    return SettingsFileReader::read(doc, address, "example.com", Source::domainConfig);
}

} // namespace

// ---------------------------------------------------------------- the result value

TEST(AccountDetection, MailDomainOfAnAddress)
{
    // Surrounding white space is trimmed and the domain is lower-cased, so that later comparisons
    // of domains can be exact.
    EXPECT_EQ(AccountDetection::addressDomain(" \tAnn@Example.COM \n"), u"example.com");
    // 63 characters is the longest label DNS allows; the same address with 64 is among the refused
    // ones below.
    EXPECT_EQ(AccountDetection::addressDomain("a@" + QString(63, u'x') + ".org"), QString(63, u'x') + ".org");
    // One broken rule per entry: a missing or second @, an empty part, a single label, a top-level
    // name of one letter, empty labels, a trailing dot, an underscore, a hyphen at either edge of
    // a label and a letter outside ASCII.
    for (const QString &bad : QStringList{"ann", "a@b@example.com", "@example.com", "ann@localhost", "ann@example.c",
                              "ann@example..com", "ann@example.com.", "ann@" + QString(64, u'x') + ".org",
                              "ann@ex_ample.com", "ann@-example.com", "ann@example-.com", "ann@exämple.com"})
        EXPECT_FALSE(AccountDetection::addressDomain(bad)) << bad.toStdString();
}

TEST(AccountDetection, PresetsFromTheAddressAndTheMailExchanger)
{
    const auto gmail = AccountDetection::fromAddress("ann@gmail.com");
    ASSERT_TRUE(gmail);
    EXPECT_EQ(gmail->provider, MailProvider::gmail);
    EXPECT_EQ(gmail->name, u"Gmail");
    // A preset carries no servers of its own in the result; the provider and, for Zoho, the region
    // are enough to derive them later.
    EXPECT_FALSE(gmail->incoming);
    EXPECT_EQ(AccountDetection::fromAddress("ann@zoho.com")->zohoRegion, ZohoRegion::global);
    EXPECT_EQ(AccountDetection::fromAddress("ann@zoho.eu")->zohoRegion, ZohoRegion::europe);
    EXPECT_FALSE(AccountDetection::fromAddress("ann@example.com"));

    struct Case {
        const char *host;
        std::optional<MailProvider::Value> provider;
        const char *name;
    };
    // Exchanger names are matched without regard to capitals or a trailing dot, and at a dot
    // boundary: notgoogle.com ends in the letters of google.com but is nobody's preset. A row
    // without a provider expects no result.
    const Case cases[] = {
        {"ASPMX.L.GOOGLE.COM.", MailProvider::gmail, "Google Workspace"},
        {"example-com.mail.protection.outlook.com", MailProvider::outlook, "Microsoft 365"},
        {"example-com.a-v1.mx.microsoft", MailProvider::outlook, "Microsoft 365"},
        {"mx.zoho.eu", MailProvider::zoho, "Zoho Mail"},
        {"in1-smtp.messagingengine.com", MailProvider::fastmail, "Fastmail"},
        {"mx01.mail.icloud.com", MailProvider::icloud, "iCloud+"},
        {"mx1.privateemail.com", MailProvider::hostedMail, nullptr},
        {"notgoogle.com", std::nullopt, nullptr},
        {"mx.example.net", std::nullopt, nullptr},
    };
    for (const auto &c : cases) {
        const auto d = AccountDetection::fromMailServer(c.host, "example.com");
        // Stops the test on a mismatch. Past this check, a result and the row's provider are
        // either both there or both missing, which makes the two dereferences below valid.
        ASSERT_EQ(d.has_value(), c.provider.has_value()) << c.host;
        if (!d)
            continue;
        EXPECT_EQ(d->provider, *c.provider) << c.host;
        EXPECT_EQ(d->source, Source::mailServers);
        // The hosted mail row gives no name, and its result's name is left unchecked.
        if (c.name) {
            EXPECT_EQ(d->name, QString::fromUtf8(c.name));
        }
    }
    EXPECT_EQ(AccountDetection::fromMailServer("mx.zoho.eu", "example.com")->zohoRegion, ZohoRegion::europe);
}

TEST(AccountDetection, MailDomainsOfHosts)
{
    EXPECT_EQ(AccountDetection::mailDomain("Example.COM"), u"example.com");
    // Longer hosts shrink to the part that was registered: two labels as a rule, three when the
    // country code follows a common second label such as co or com.
    EXPECT_EQ(AccountDetection::mailDomain("a.b.mx.example.co.uk"), u"example.co.uk");
    EXPECT_EQ(AccountDetection::mailDomain("mx.example.de"), u"example.de");
    EXPECT_EQ(AccountDetection::mailDomain("mx.example.com.au"), u"example.com.au");
    // "io" is not one of those second labels in front of a country code, so just the last two
    // labels remain.
    EXPECT_EQ(AccountDetection::mailDomain("mx.example.io.uk"), u"io.uk");
}

TEST(AccountDetection, FoundServersOfAPresetBecomeThePreset)
{
    // Puts a host into a result as its incoming server, with a neutral outgoing server beside it,
    // and returns what withPresetProvider() makes of it.
    const auto asPreset = [](const char *host) {
        return detection(Source::serviceRecords, Server{host, 993, Sec::tls, {}}, Server{"smtp.x", 465, Sec::tls, {}})
            .withPresetProvider();
    };
    const auto gmail = asPreset("imap.gmail.com");
    EXPECT_EQ(gmail.provider, MailProvider::gmail);
    // Once the provider is known, the found servers are dropped in favour of the preset's own. The
    // source stays, since it still tells how the result was come by.
    EXPECT_FALSE(gmail.incoming || gmail.outgoing);
    EXPECT_EQ(gmail.source, Source::serviceRecords);
    const auto zoho = asPreset("imap.zoho.eu");
    EXPECT_EQ(zoho.provider, MailProvider::zoho);
    EXPECT_EQ(zoho.zohoRegion, ZohoRegion::europe);
    EXPECT_EQ(asPreset("mail.someoutlook.com").provider, MailProvider::outlook);
    // A host that belongs to no preset leaves the result as it was, servers included.
    EXPECT_EQ(asPreset("imap.example.com"), detection(Source::serviceRecords, Server{"imap.example.com", 993, Sec::tls, {}},
                                                      Server{"smtp.x", 465, Sec::tls, {}}));
    // A provider that is already set is kept, and the result comes back unchanged.
    AccountDetection named = detection(Source::mailServers);
    named.provider = MailProvider::fastmail;
    EXPECT_EQ(named.withPresetProvider(), named);
}

TEST(AccountDetection, BestAndTexts)
{
    AccountDetection first = detection(Source::domainConfig, Server{"a", 993, Sec::tls, {}});
    AccountDetection second = detection(Source::domainConfig, Server{"b", 993, Sec::tls, {}});
    // The guess comes first in the list and still loses, so rank decides before position. Between
    // two results from the same source the earlier one wins.
    EXPECT_EQ(AccountDetection::best({detection(Source::guess), first, second}), first);
    EXPECT_FALSE(AccountDetection::best({}));
    // A raw number outside the known sources gives nothing instead of an invalid enum value.
    EXPECT_FALSE(AccountDetection::sourceFromRaw(7));
    EXPECT_EQ(AccountDetection::sourceFromRaw(3), Source::providerDatabase);

    EXPECT_EQ(detection(Source::providerDatabase).resultText(), u"Found example.com in Thunderbird's database of mail providers.");
    EXPECT_EQ(detection(Source::guess).resultText(),
              u"example.com answered, so the servers below are a guess: check them before connecting.");
    // A guess names the incoming server that answered; without one, as above, it falls back to the
    // domain.
    EXPECT_EQ(detection(Source::guess, Server{"imap.example.com", 993, Sec::tls, {}}).resultText(),
              u"imap.example.com answered, so the servers below are a guess: check them before connecting.");
    EXPECT_EQ(AccountDetection::fromMailServer("aspmx.l.google.com", "example.com")->resultText(),
              u"Found Google Workspace from the domain's mail servers.");
    EXPECT_EQ(AccountDetection::notFoundText("example.com"),
              u"Couldn't find the settings for example.com. Type them below: your provider's help pages list them.");
}

TEST(AccountDetection, HostsNamedOnlyByDnsNeedConfirmation)
{
    const Server foreign{"mail.hoster.net", 993, Sec::tls, {}};
    const Server own{"imap.example.com", 993, Sec::tls, {}};
    // The outgoing server lies in the address's own domain and needs no question, so just the
    // foreign host is listed.
    EXPECT_EQ(detection(Source::serviceRecords, foreign, own).hostsToConfirm(), QStringList{"mail.hoster.net"});
    EXPECT_TRUE(detection(Source::serviceRecords, foreign).needsConfirmation());
    EXPECT_FALSE(detection(Source::serviceRecords, own).needsConfirmation());
    // Guessed hosts are built from the domain itself, so there is nothing foreign to ask about.
    EXPECT_FALSE(detection(Source::guess, own, Server{"smtp.example.com", 465, Sec::tls, {}}).needsConfirmation());
    // Documents fetched over HTTPS from the domain or the public database are trusted.
    EXPECT_FALSE(detection(Source::domainConfig, foreign).needsConfirmation());
    EXPECT_FALSE(detection(Source::providerDatabase, foreign).needsConfirmation());
    // The database is reached over HTTPS here too, but which entry was read depended on the
    // exchanger that DNS named.
    EXPECT_TRUE(detection(Source::mailServersDatabase, foreign).needsConfirmation());
    // A preset found from the mail exchanger: its own servers get the password.
    const auto zoho = AccountDetection::fromMailServer("mx.zoho.eu", "example.com");
    // The result holds no servers, so the list is built from the preset and its region: .eu for
    // both hosts.
    EXPECT_EQ(zoho->hostsToConfirm(), (QStringList{"imap.zoho.eu", "smtp.zoho.eu"}));
    // Chosen from the address alone, without any DNS answer, so no question is needed.
    EXPECT_FALSE(AccountDetection::fromAddress("ann@gmail.com")->needsConfirmation());
}

// ---------------------------------------------------------------- documents

TEST(SettingsFileReader, TakesTheFirstEncryptedImapAndSmtpServers)
{
    // The first two entries are passed over, one for being POP3 and one for having no encryption.
    // The third is taken although its type is in capitals and its port has spaces around it. Of
    // two usable outgoing servers the first in the document wins, even though the second uses TLS
    // from the start.
    const auto d = readDoc(document(server("incomingServer", "pop3", "pop.example.com", "995", "SSL")
                                    + server("incomingServer", "imap", "plain.example.com", "143", "plain")
                                    + server("incomingServer", "IMAP", "imap.%EMAILDOMAIN%", " 993 ", "SSL", "%EMAILLOCALPART%")
                                    + server("outgoingServer", "smtp", "smtp.example.com", "587", "starttls")
                                    + server("outgoingServer", "smtp", "other.example.com", "465", "SSL"),
                                "<displayName>Example Mail</displayName><displayName>Second</displayName>"));
    ASSERT_TRUE(d);
    // The placeholders are filled from the address: %EMAILDOMAIN% becomes example.com and
    // %EMAILLOCALPART% becomes ann.
    EXPECT_EQ(d->incoming, (Server{"imap.example.com", 993, Sec::tls, QString("ann")}));
    // The document's username was the full address, which is reported as no username.
    EXPECT_EQ(d->outgoing, (Server{"smtp.example.com", 587, Sec::startTLS, std::nullopt}));
    EXPECT_EQ(d->name, u"Example Mail");
    EXPECT_EQ(d->provider, MailProvider::other);
    EXPECT_EQ(d->source, Source::domainConfig);
}

TEST(SettingsFileReader, RefusesWhatCannotBeUsed)
{
    EXPECT_FALSE(readDoc(document(server("incomingServer", "imap", "imap.example.com", "143", "plain"))));
    // A bad port in an encrypted IMAP entry spoils the whole document. The good server after it is
    // not used instead.
    for (const char *port : {"0", "70000", "ninety"})
        EXPECT_FALSE(readDoc(document(server("incomingServer", "imap", "imap.example.com", port, "SSL")
                                      + server("incomingServer", "imap", "good.example.com", "993", "SSL"))))
            << port;
    EXPECT_FALSE(readDoc(document(server("incomingServer", "imap", "  ", "993", "SSL"))));
    // Well-formed markup with another root element is no settings document, and XML that breaks
    // off before its end is refused as well.
    EXPECT_FALSE(readDoc("<html><body>Not here</body></html>"));
    EXPECT_FALSE(readDoc("<clientConfig><incomingServer type=\"imap\">"));
    // A server-level display name is no provider name; no outgoing server is fine.
    const auto d = readDoc(document(QStringLiteral("<incomingServer type=\"imap\"><displayName>Inner</displayName>"
                                                   "<hostname>IMAP.Example.com</hostname><port>+993</port>"
                                                   "<socketType>TLS</socketType></incomingServer>")));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->name);
    EXPECT_FALSE(d->outgoing);
    // Host names are lower-cased on reading, and the port was accepted with a plus sign in front.
    EXPECT_EQ(d->incoming->host, u"imap.example.com");
    // "TLS" in the document means the same as "SSL": encryption from the first byte.
    EXPECT_EQ(d->incoming->security, Sec::tls);
    // External entities are not fetched or expanded.
    EXPECT_FALSE(readDoc("<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                         "<clientConfig><incomingServer type=\"imap\"><hostname>&x;</hostname><port>993</port>"
                         "<socketType>SSL</socketType></incomingServer></clientConfig>"));
}

// Runs the detector's document lookups against a web server in this process. Both places where a
// domain can publish its settings, and the provider database, are mapped to paths on that one
// server, so a test decides by path who answers what.
class DocumentsTest : public ::testing::Test {
protected:
    DocumentsTest() : addresses(makeAddresses(web)) {}
    static ServiceAddresses makeAddresses(const LocalWebServer &web)
    {
        ServiceAddresses a;
        // {domain} is replaced by the domain being looked up. In the first address it stands where
        // a real host name would have it, here turned into a path.
        a.domainDocuments = {web.base() + "/autoconfig.{domain}/mail/config-v1.1.xml",
                             web.base() + "/{domain}/.well-known/autoconfig/mail/config-v1.1.xml"};
        a.providerDatabase = web.base() + "/v1.1/";
        return a;
    }
    // Has to be declared before addresses: members are built in this order, and the constructor
    // needs the server's base address. It is also destroyed after them.
    LocalWebServer web;
    ScopedAddresses addresses;
    AccountDetector detector;
};

TEST_F(DocumentsTest, TheDomainsOwnDocumentPrefersAutoconfig)
{
    const QString first = "/autoconfig.example.com/mail/config-v1.1.xml";
    const QString second = "/example.com/.well-known/autoconfig/mail/config-v1.1.xml";
    web.serve(first, document(server("incomingServer", "imap", "first.example.com", "993", "SSL")), 200, "text/xml");
    web.serve(second, document(server("incomingServer", "imap", "second.example.com", "993", "SSL")), 200, "text/xml");
    auto d = runTask(detector.publishedSettings("example.com", "ann@example.com"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->incoming->host, u"first.example.com");
    // Both documents were requested, although the first alone would have been enough. Preference
    // is a matter of choosing between answers, not of asking in turn.
    EXPECT_EQ(web.count(first) + web.count(second), 2);

    // Many web servers answer unknown paths with a welcome page and status 200. Such a page must
    // not hide the good document at the second place.
    web.serve(first, "<html><body>Welcome</body></html>", 200, "text/html");
    d = runTask(detector.publishedSettings("example.com", "ann@example.com"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->incoming->host, u"second.example.com");

    // The body is a valid document, but the status is 404, so it does not count. The first path
    // still serves the welcome page, which leaves no result.
    web.serve(second, document(server("incomingServer", "imap", "x.example.com", "993", "SSL")), 404);
    EXPECT_FALSE(runTask(detector.publishedSettings("example.com", "ann@example.com")));
    // The padding of 600000 spaces is harmless XML; the document is turned down for its size
    // alone.
    web.serve(first, document(server("incomingServer", "imap", "big.example.com", "993", "SSL"), QString(600000, u' ')));
    EXPECT_FALSE(runTask(detector.publishedSettings("example.com", "ann@example.com")));
}

TEST_F(DocumentsTest, TheDatabaseFillsInTheUsersOwnDomain)
{
    web.serve("/v1.1/hoster.net", document(server("incomingServer", "imap", "imap.%EMAILDOMAIN%", "993", "SSL")
                                           + server("outgoingServer", "smtp", "smtp.hoster.net", "465", "SSL")));
    // The entry is looked up under hoster.net, the exchanger's domain, but the placeholders are
    // filled from the user's address. That is why imap.%EMAILDOMAIN% becomes imap.example.com, and
    // the result is for example.com too.
    const auto d = runTask(detector.databaseSettings("hoster.net", "ann@example.com", "example.com", Source::mailServersDatabase));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->incoming->host, u"imap.example.com");
    EXPECT_EQ(d->outgoing->host, u"smtp.hoster.net");
    EXPECT_EQ(d->source, Source::mailServersDatabase);
    EXPECT_EQ(d->domain, u"example.com");
    EXPECT_FALSE(runTask(detector.databaseSettings("unknown.org", "ann@example.com", "example.com", Source::providerDatabase)));
}

// ---------------------------------------------------------------- DNS records

namespace {

// Lookups that answer from fixed tables instead of asking DNS. A name that is not in the table
// gives an empty list, like a domain without such records. The other lookups keep their defaults.
AccountDetector::Lookups recordLookups(std::map<QString, QList<AccountDetection::ServiceRecord>> srv,
                                       QList<AccountDetection::MailExchange> mx = {})
{
    AccountDetector::Lookups l;
    // The captures belong to the lambda object and not to the coroutine's frame, so the Lookups
    // holding it must not be replaced or destroyed while a lookup is still running.
    l.serviceRecords = [srv](QString name, CancellationToken) -> QCoro::Task<QList<AccountDetection::ServiceRecord>> {
        const auto it = srv.find(name);
        co_return it == srv.end() ? QList<AccountDetection::ServiceRecord>{} : it->second;
    };
    l.mailExchangers = [mx](QString, CancellationToken) -> QCoro::Task<QList<AccountDetection::MailExchange>> { co_return mx; };
    return l;
}

} // namespace

TEST(DnsRecords, MailExchangersAndServiceRecords)
{
    AccountDetector d;
    d.lookups = recordLookups({}, {{20, "B.example.net."}, {10, "a.example.net"}, {0, ""}, {20, "c.example.net"}, {5, "."}});
    // Sorted by preference, lower-cased and without trailing dots. The empty name is dropped, and
    // so is ".", with which a domain says that it takes no mail.
    EXPECT_EQ(runTask(d.mailServers("example.com")),
              (QList<AccountDetection::MailExchange>{{10, "a.example.net"}, {20, "b.example.net"}, {20, "c.example.net"}}));

    using R = AccountDetection::ServiceRecord;
    // Lowest priority first, then highest weight, then position. That rules out d with priority 20
    // in spite of its weight of 90, then a with weight 10, and b comes before c.
    EXPECT_EQ(R::best({{10, 10, 993, "a"}, {10, 20, 993, "b"}, {10, 20, 993, "c"}, {20, 90, 993, "d"}})->target, u"b");
    // The best record has port 0 and cannot be used. The result is then empty; the record with
    // priority 5 does not step in.
    EXPECT_FALSE(R::best({{0, 0, 0, "imap.example.com"}, {5, 0, 993, "other.example.com"}}));
    EXPECT_FALSE(R::best({}));

    // The preferred record of each pair is unusable: "." means the service is not offered, and
    // port 0 is no port. Both sides therefore fall back to their STARTTLS service, _imap and
    // _submission.
    d.lookups = recordLookups({{"_imaps._tcp.example.com", {{0, 0, 993, "."}}},
                               {"_imap._tcp.example.com", {{0, 0, 143, "Mail.Example.com."}}},
                               {"_submissions._tcp.example.com", {{0, 0, 0, "smtp.example.com"}}},
                               {"_submission._tcp.example.com", {{0, 0, 587, "smtp.example.com"}}}});
    const auto srv = runTask(d.serviceRecordSettings("example.com"));
    ASSERT_TRUE(srv);
    EXPECT_EQ(srv->incoming, (Server{"mail.example.com", 143, Sec::startTLS, {}}));
    EXPECT_EQ(srv->outgoing, (Server{"smtp.example.com", 587, Sec::startTLS, {}}));
    EXPECT_EQ(srv->source, Source::serviceRecords);

    d.lookups = recordLookups({{"_submission._tcp.example.com", {{0, 0, 587, "smtp.example.com"}}}});
    // An outgoing server alone is no result, since an account cannot be read without its incoming
    // server.
    EXPECT_FALSE(runTask(d.serviceRecordSettings("example.com")));
}

TEST(DnsRecords, TheSystemLookupNeverFails)
{
    // A reserved name: no answer, an error or a time-out all give nothing.
    EXPECT_TRUE(runTask(dnsMailExchangers("nothing.invalid", 2s)).isEmpty());
    CancellationSource cancelled;
    // Cancelled before the lookup starts: the caller gets an empty list, not an exception.
    cancelled.cancel();
    EXPECT_TRUE(runTask(dnsServiceRecords("_imaps._tcp.nothing.invalid", 2s, cancelled.token())).isEmpty());
}

// ---------------------------------------------------------------- probes

TEST(ServerProbe, AnswersOnlyWhenTheConnectionIsReady)
{
    TcpRelay plain;
    // For STARTTLS an accepted connection is enough, because encryption would start later in the
    // conversation.
    EXPECT_TRUE(runTask(answers("127.0.0.1", plain.port(), Sec::startTLS, 2s)));

    // The relay lives just long enough to be given a free port. Once it is gone, nothing listens
    // there and a connection is refused.
    quint16 closed;
    {
        TcpRelay gone;
        closed = gone.port();
    }
    // The probe may take 10 s, but runTask() waits 5 s. The check can pass only if the refusal
    // ends the probe early, without sitting out its time.
    EXPECT_FALSE(runTask(answers("127.0.0.1", closed, Sec::startTLS, 10s), 5s)) << "a refusal is no at once";
    // A TLS port that never shakes hands.
    EXPECT_FALSE(runTask(answers("127.0.0.1", plain.port(), Sec::tls, 300ms)));
    // Port 0 cannot be connected to and simply counts as no answer.
    EXPECT_FALSE(runTask(answers("127.0.0.1", 0, Sec::tls, 300ms)));

    // A certificate the system does not trust.
    qb::test::SmtpTestServer smtp(QJsonObject{{"mode", "tls"}});
    QString error;
    ASSERT_TRUE(smtp.start(&error)) << error.toStdString();
    // The server speaks TLS and does answer, yet the probe says no: the password would go over
    // this connection later, so one that fails the certificate check is not ready.
    EXPECT_FALSE(runTask(answers("127.0.0.1", smtp.port(), Sec::tls, 5s)));

    CancellationSource cancel;
    // Given 30 s on a port that does not complete a TLS handshake, the probe would run far longer
    // than the 2 s allowed below. Cancelling must end it, with a plain no.
    auto probe = answers("127.0.0.1", plain.port(), Sec::tls, 30s, cancel.token());
    cancel.cancel();
    EXPECT_FALSE(runTask(std::move(probe), 2s));
}

namespace {

// Answers after a delay, yes for the hosts and ports given.
AccountDetector::Lookups probeLookups(QSet<QString> yes, std::map<QString, std::chrono::milliseconds> delays = {},
                                      std::shared_ptr<int> cancelled = std::make_shared<int>(0))
{
    AccountDetector::Lookups l;
    l.answers = [yes, delays, cancelled](QString host, int port, Sec, CancellationToken token) -> QCoro::Task<bool> {
        // "host:port" is the key into both tables, so the security setting of a probe plays no
        // part in the scripted answer.
        const QString key = host + u':' + QString::number(port);
        const auto it = delays.find(key);
        try {
            co_await sleepFor(it == delays.end() ? 1ms : it->second, token);
        } catch (const CancelledError &) {
            // The counter sits behind a shared pointer, so the test sees what the copies inside
            // the lambda add. The cancellation ends here as a plain no and does not travel on to
            // the caller.
            ++*cancelled;
            co_return false;
        }
        co_return yes.contains(key);
    };
    return l;
}

} // namespace

TEST(ServerProbe, GuessesPreferTheEarlierCandidate)
{
    AccountDetector d;
    // imap.example.com answers 100 ms late and mail.example.com almost at once, so taking the
    // first answer instead of the first candidate would pick the wrong incoming server.
    d.lookups = probeLookups({"imap.example.com:993", "mail.example.com:993", "smtp.example.com:587", "mail.example.com:465"},
                             {{"imap.example.com:993", 100ms}});
    const auto g = runTask(d.guessedSettings("example.com"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->incoming, (Server{"imap.example.com", 993, Sec::tls, {}}));
    // Port 465 on the second host comes before 587 on the first: smtp.example.com:465 is not among
    // the hosts that answer, and TLS from the start is preferred to STARTTLS.
    EXPECT_EQ(g->outgoing, (Server{"mail.example.com", 465, Sec::tls, {}}));
    EXPECT_EQ(g->source, Source::guess);

    d.lookups = probeLookups({"mail.example.com:993"});
    EXPECT_EQ(runTask(d.guessedSettings("example.com"))->incoming->host, u"mail.example.com");
    // No outgoing candidate answered. The guess still stands, with its incoming server alone.
    EXPECT_FALSE(runTask(d.guessedSettings("example.com"))->outgoing);

    auto cancelled = std::make_shared<int>(0);
    // No incoming host answers, while the four outgoing probes would need 20 s. Without an
    // incoming server there can be no guess, so the run must end within 5 s and call off those
    // four instead of waiting for them.
    d.lookups = probeLookups({"smtp.example.com:465"},
                             {{"smtp.example.com:465", 20s}, {"mail.example.com:465", 20s},
                              {"smtp.example.com:587", 20s}, {"mail.example.com:587", 20s}},
                             cancelled);
    EXPECT_FALSE(runTask(d.guessedSettings("example.com"), 5s));
    EXPECT_EQ(*cancelled, 4) << "the outgoing guesses are called off";
}

// ---------------------------------------------------------------- the detector

namespace {

// Lookups whose answers and delays a test sets; "never" waits until cancelled.
struct ScriptedLookups {
    // How long one lookup takes. When never is set the delay is ignored, and just a cancellation
    // ends the wait.
    struct Step {
        std::chrono::milliseconds delay = 1ms;
        bool never = false;
    };
    QList<AccountDetection::MailExchange> mx;
    Step mxStep;
    // Keyed by path without the host, so the domain's documents and the database share one table
    // and their paths have to differ.
    std::map<QString, QByteArray> documents; // URL path -> body
    std::map<QString, Step> documentSteps;
    std::map<QString, QList<AccountDetection::ServiceRecord>> srv;
    Step srvStep;
    QSet<QString> probesYes;
    Step probeStep;
    // Both this list and the counter below are shared pointers, because make() copies the whole
    // struct: the copies still write to the same objects the test reads. They also keep growing
    // over several runs.
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
    std::shared_ptr<int> stopped = std::make_shared<int>(0);

    // Waits out a step; false when cancelled (counted in `stopped`).
    static QCoro::Task<bool> wait(Step step, CancellationToken token, std::shared_ptr<int> stopped)
    {
        try {
            // An hour stands in for "never"; it is far beyond the time the tests give a run.
            co_await sleepFor(step.never ? 3600s : step.delay, token);
            co_return true;
        } catch (const CancelledError &) {
            ++*stopped;
            co_return false;
        }
    }

    // Turns the script into the functions a detector calls. Tests fill in the fields first,
    // because later changes do not reach Lookups that were already made.
    AccountDetector::Lookups make() const
    {
        // Each lambda captures this copy by value, so the lookups do not depend on the struct that
        // made them.
        const ScriptedLookups s = *this;
        AccountDetector::Lookups l;
        l.mailExchangers = [s](QString, CancellationToken token) -> QCoro::Task<QList<AccountDetection::MailExchange>> {
            // Noted before the wait, so a lookup that is cancelled later still counts as asked.
            // Service records and probes are not noted.
            s.asked->append("mx");
            const bool ok = co_await wait(s.mxStep, token, s.stopped);
            co_return ok ? s.mx : QList<AccountDetection::MailExchange>{};
        };
        l.serviceRecords = [s](QString name, CancellationToken token) -> QCoro::Task<QList<AccountDetection::ServiceRecord>> {
            const bool ok = co_await wait(s.srvStep, token, s.stopped);
            const auto it = s.srv.find(name);
            co_return ok && it != s.srv.end() ? it->second : QList<AccountDetection::ServiceRecord>{};
        };
        l.fetch = [s](QUrl url, CancellationToken token) -> QCoro::Task<std::optional<QByteArray>> {
            s.asked->append(url.path());
            const auto step = s.documentSteps.find(url.path());
            // A path without a step of its own gets the default of 1 ms. An unknown path takes
            // that long too and then gives no document.
            const bool ok = co_await wait(step == s.documentSteps.end() ? Step{} : step->second, token, s.stopped);
            const auto it = s.documents.find(url.path());
            if (!ok || it == s.documents.end())
                co_return std::nullopt;
            co_return it->second;
        };
        l.answers = [s](QString host, int port, Sec, CancellationToken token) -> QCoro::Task<bool> {
            const bool ok = co_await wait(s.probeStep, token, s.stopped);
            co_return ok && s.probesYes.contains(host + u':' + QString::number(port));
        };
        return l;
    }
};

class DetectorTest : public ::testing::Test {
protected:
    DetectorTest() : addresses(makeAddresses()) {}
    static ServiceAddresses makeAddresses()
    {
        ServiceAddresses a;
        // With example.com filled in, the paths are /autoconfig.example.com and
        // /wellknown.example.com, and /v1.1/example.com for the database. Those are the keys used
        // in the scripts.
        a.domainDocuments = {"https://docs.test/autoconfig.{domain}", "https://docs.test/wellknown.{domain}"};
        a.providerDatabase = "https://db.test/v1.1/";
        return a;
    }
    // Makes a new detector on each call, so changes to the lookups between two calls take effect.
    // The record of confirmations is the same one throughout. The 10 s for runTask() are a limit
    // for the test, longer than the detector's own timeout.
    std::optional<AccountDetection> detect(std::chrono::milliseconds timeout = 2s, CancellationToken token = {})
    {
        AccountDetector d;
        d.lookups = lookups.make();
        d.timeout = timeout;
        d.confirmations = confirmations;
        return runTask(d.detect("ann@example.com", "example.com", token), 10s);
    }
    QByteArray imapDoc(const char *host)
    {
        return document(server("incomingServer", "imap", host, "993", "SSL"));
    }
    ScopedAddresses addresses;
    ScriptedLookups lookups;
    std::shared_ptr<HostConfirmations> confirmations = std::make_shared<HostConfirmations>();
};

} // namespace

TEST_F(DetectorTest, NothingAnswersUntilTheTimeIsUp)
{
    // Makes the lookups hang, so that nothing but the detector's time limit can end the run.
    // Documents need their own steps below, one for each path.
    lookups.mxStep.never = lookups.srvStep.never = lookups.probeStep.never = true;
    lookups.documentSteps = {{"/autoconfig.example.com", {1ms, true}}, {"/wellknown.example.com", {1ms, true}},
                             {"/v1.1/example.com", {1ms, true}}};
    // With 300 ms the time runs out while 14 lookups are open: one for exchangers, two domain
    // documents, one database entry, four service record names and six probes, two incoming and
    // four outgoing.
    EXPECT_FALSE(detect(300ms));
    // Every lookup still running was stopped before the run returned.
    EXPECT_EQ(*lookups.stopped, 1 + 2 + 1 + 4 + 6);
}

TEST_F(DetectorTest, TheMailExchangerOutranksEarlierDocuments)
{
    lookups.documents = {{"/autoconfig.example.com", imapDoc("imap.example.com")}};
    // The document is there after 1 ms and the exchanger 100 ms later. A result must wait as long
    // as a higher-ranking source can still answer.
    lookups.mxStep.delay = 100ms;
    lookups.mx = {{10, "aspmx.l.google.com"}};
    const auto d = detect();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->source, Source::mailServers);
    EXPECT_EQ(d->provider, MailProvider::gmail);

    // Without a provider behind the exchanger, the domain's own document wins.
    lookups.mx = {{10, "mx.example.com"}};
    // The shared list of lookups asked runs on from the first detection, so the count of 2 further
    // down means one database request in each of the two runs.
    const auto own = detect();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->source, Source::domainConfig);
    EXPECT_EQ(own->incoming->host, u"imap.example.com");
    // An exchanger in the address's own domain: the database is asked once only.
    EXPECT_EQ(lookups.asked->count("/v1.1/example.com"), 2);
}

TEST_F(DetectorTest, AnExchangerElsewhereIsLookedUpInTheDatabase)
{
    // The exchanger's mail domain is hoster.net, which differs from the address's own domain and
    // so leads to a second database entry, /v1.1/hoster.net.
    lookups.mx = {{10, "mx1.hoster.net"}};
    lookups.documents = {{"/v1.1/hoster.net", imapDoc("imap.hoster.net")}};
    // Far slower than the service records, which answer after 1 ms with a usable server but rank
    // lower.
    lookups.documentSteps = {{"/v1.1/hoster.net", {200ms, false}}};
    lookups.srv = {{"_imaps._tcp.example.com", {{0, 0, 993, "imap.example.com"}}}};
    const auto d = detect();
    ASSERT_TRUE(d);
    // The service records came first but had to wait for the database entry.
    EXPECT_EQ(d->source, Source::mailServersDatabase);
    EXPECT_EQ(d->incoming->host, u"imap.hoster.net");
    // The entry was chosen through DNS and names a host outside example.com, so detect() also
    // enters that host in the shared record.
    EXPECT_TRUE(d->needsConfirmation());
    // Its servers wait for the user before the mail service signs in to them.
    EXPECT_EQ(confirmations->unconfirmed("ann@example.com", {"imap.example.com", "IMAP.hoster.net"}),
              QStringList{"imap.hoster.net"});

    // An empty exchanger list asks no second database.
    lookups.mx = {};
    // The entry for hoster.net is still in the script, but nothing leads to it any more, and the
    // service records win.
    const auto srv = detect();
    ASSERT_TRUE(srv);
    EXPECT_EQ(srv->source, Source::serviceRecords);
}

TEST_F(DetectorTest, AGuessComesLastAndPresetsKeepTheirSource)
{
    lookups.probesYes = {"imap.example.com:993"};
    // The probe answers long before the service records do. These turn out to be empty after 300
    // ms, and not until then may the guess be taken.
    lookups.srvStep.delay = 300ms;
    const auto guess = detect();
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->source, Source::guess);
    EXPECT_FALSE(guess->needsConfirmation());
    // The guessed host lies in the address's own domain, so the run leaves nothing to confirm.
    EXPECT_TRUE(confirmations->unconfirmed("ann@example.com", {"imap.example.com"}).isEmpty());

    lookups.documents = {{"/v1.1/example.com", imapDoc("imap.gmail.com")}};
    const auto preset = detect();
    ASSERT_TRUE(preset);
    // The database named Gmail's server, which turned the result into the preset. Its source still
    // says where it was found, and the server entry itself is gone.
    EXPECT_EQ(preset->source, Source::providerDatabase);
    EXPECT_EQ(preset->provider, MailProvider::gmail);
    EXPECT_FALSE(preset->incoming);
}

TEST_F(DetectorTest, CancellingTheCallerStopsEveryLookup)
{
    lookups.mxStep.never = lookups.srvStep.never = lookups.probeStep.never = true;
    CancellationSource cancel;
    AccountDetector d;
    d.lookups = lookups.make();
    // Far longer than the 5 s allowed for the run, so the cancellation and not the timeout must be
    // what ends it.
    d.timeout = 60s;
    d.confirmations = confirmations;
    // The task works with d and its lookups, so d has to live until runTask() has finished with
    // it.
    auto run = d.detect("ann@example.com", "example.com", cancel.token());
    cancel.cancel();
    EXPECT_FALSE(runTask(std::move(run), 5s));
    // At least the exchanger lookup, four service record names and six probes hang until they are
    // stopped. The documents finish after 1 ms by default and may or may not be caught, hence no
    // exact count.
    EXPECT_GE(*lookups.stopped, 1 + 4 + 6);
}

// A detector handed no record would leave the servers only DNS named
// recorded nowhere, and the mail service would sign in to them unasked.
TEST_F(DetectorTest, ADetectorWithoutARecordOfServersToConfirmRefusesToRun)
{
    AccountDetector d;
    d.lookups = lookups.make();
    // The task is thrown away without being awaited, so the exception has to come out of the call
    // to detect() itself and not wait inside the task. The timeout plays no part.
    EXPECT_THROW(static_cast<void>(d.detect("ann@example.com", "example.com")), MissingService);
}

// The record is kept per address, and both addresses and hosts are compared without regard to
// capitals. Hosts come back lower-cased, in the order asked, and a host that was not put on the
// list, like imap.example.com, is not reported.
TEST(HostConfirmations, ServersWaitPerAddressUntilConfirmed)
{
    HostConfirmations record;
    record.awaitConfirmation("Ann@Example.com", {"imap.hoster.net", "smtp.hoster.net"});
    const QStringList both{"IMAP.hoster.net", "smtp.hoster.net", "imap.example.com"};
    EXPECT_EQ(record.unconfirmed("ann@example.com", both), (QStringList{"imap.hoster.net", "smtp.hoster.net"}));
    // Another address at the same domain has nothing waiting, even though it would use the same
    // servers.
    EXPECT_TRUE(record.unconfirmed("bob@example.com", both).isEmpty());
    // Confirming one host leaves the other waiting: consent is given host by host, not for the
    // account as a whole.
    record.confirm("ann@example.com", {"imap.hoster.net"});
    EXPECT_EQ(record.unconfirmed("ann@example.com", both), QStringList{"smtp.hoster.net"});
    record.confirm("ANN@example.com", {"SMTP.hoster.net"});
    EXPECT_TRUE(record.unconfirmed("ann@example.com", both).isEmpty());
    // A new detection asks again.
    record.awaitConfirmation("ann@example.com", {"imap.hoster.net"});
    EXPECT_EQ(record.unconfirmed("ann@example.com", both), QStringList{"imap.hoster.net"});
}
