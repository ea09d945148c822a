// The feed updater against a local HTTPS stand-in of the maker's site: a
// signed feed is found, downloaded and staged; an unsigned, badly signed,
// altered or non-HTTPS update never is.
#include "platform/updater/FeedUpdater.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// An Ed25519 key pair made for the test.
struct Signer {
    // Needs `key` to be null on entry, which its initialiser sees to: EVP_PKEY_keygen then
    // allocates the key itself, and the destructor frees it.
    Signer()
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    // The Signer owns its key, so it is used in place and not copied: a copy would free the same
    // key again.
    ~Signer() { EVP_PKEY_free(key); }
    QByteArray publicKey() const
    {
        // In and out: the room in the buffer on entry, the bytes written on return. A raw Ed25519
        // public key is 32 bytes.
        size_t n = 32;
        QByteArray raw(32, 0);
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &n);
        return raw;
    }
    // Returns the raw 64-byte signature; callers encode it as base64 before serving it.
    QByteArray sign(const QByteArray &message) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing. For the same reason the message
        // is signed in one call below and not fed in pieces.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        size_t n = 64;
        QByteArray sig(64, 0);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &n,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return sig;
    }
    EVP_PKEY *key = nullptr;
};

// What the updater told its delegate, in order, as short strings that tests compare with whole
// lists. Tests clear the log between cycles.
struct Events {
    QStringList log;
    std::function<void()> installNow;
};

class FeedTest : public TempPathsTest {
protected:
    // Writes a small file in the place of the installed program. Its known bytes, "old program",
    // show later whether an update has replaced it.
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        program = QDir(root()).filePath(QStringLiteral("quillbox"));
        QFile p(program);
        ASSERT_TRUE(p.open(QIODevice::WriteOnly));
        p.write("old program");
    }
    // Publishes a feed for `version` whose download is `bytes` at `path`.
    QByteArray publish(const QString &version, const QByteArray &bytes, const QString &scheme = QStringLiteral("https"),
                       const QByteArray &claimed = {})
    {
        // The download is always `bytes`, even when the feed describes something else.
        site.answer(QStringLiteral("/downloads/quillbox"), {200, bytes, "application/octet-stream"});
        // With `claimed` given, hash and size describe other bytes than those served. "evil
        // program" and "good program" are both 12 bytes long, so in that case the size agrees and
        // only the hash differs.
        const QByteArray described = claimed.isEmpty() ? bytes : claimed;
        const QJsonObject feed{
            {"version", version},
            {"url", QStringLiteral("%1://%2/downloads/quillbox").arg(scheme, site.host())},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(described, QCryptographicHash::Sha256).toHex())},
            {"size", double(described.size())},
        };
        // Serialised once, because the signature covers exact bytes: the same array is served,
        // signed and returned for callers that want to sign or alter it themselves.
        const QByteArray json = QJsonDocument(feed).toJson();
        site.answer(QStringLiteral("/updates/linux-x86_64.json"), {200, json});
        site.answer(QStringLiteral("/updates/linux-x86_64.json.sig"), {200, signer.sign(json).toBase64(), "text/plain"});
        return json;
    }
    // Builds an updater that runs version 1.5, trusts only this fixture's signer and logs each
    // delegate call. Updaters made in the same test share one defaults object and one program
    // file.
    std::unique_ptr<FeedUpdater> make(bool packaged = false)
    {
        FeedUpdater::Config c;
        c.siteHost = site.host();
        c.publicKey = QString::fromLatin1(signer.publicKey().toBase64());
        c.runningVersion = QStringLiteral("1.5");
        c.program = program;
        c.http = std::make_shared<TrustingHTTPClient>();
        c.defaults = defaults.get();
        c.packaged = packaged;
        auto u = std::make_unique<FeedUpdater>(c);
        UpdaterDelegate d;
        d.updateFound = [this](const QString &v) { events.log << "found " + v; };
        d.noUpdateFound = [this] { events.log << "none"; };
        d.downloadBegins = [this](const QString &v) { events.log << "download " + v; };
        d.downloadFailed = [this] { events.log << "failed"; };
        // The kind of check is logged as its number: the tests below expect 2 for
        // checkForInformation and 1 for checkInBackground.
        d.cycleFinished = [this](UpdateCheck k) { events.log << QStringLiteral("finished %1").arg(int(k)); };
        // Keeps the install action without running it, so staging and putting in place stay
        // separate steps; the tests do the second through installStaged.
        d.willInstallAtQuit = [this](const QString &v, std::function<void()> now) {
            events.log << "staged " + v;
            events.installNow = std::move(now);
            return true;
        };
        u->setDelegate(d);
        return u;
    }
    // Starts a check and waits up to 20 seconds for it to end. The updater has to be busy by the
    // time `start` returns, or the wait is over at once; that is also how a check that does
    // nothing passes through. A timeout fails the test but leaves only this helper.
    void runCycle(FeedUpdater &u, const std::function<void()> &start)
    {
        start();
        ASSERT_TRUE(waitUntil([&] { return !u.isBusy(); }, 20s));
    }
    // Opens the path anew on each call, so it sees the new file after a replacement.
    QByteArray programBytes() const
    {
        QFile f(program);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    FakeMakerService site{true};
    Signer signer;
    std::unique_ptr<UserDefaults> defaults;
    QString program;
    Events events;
};

} // namespace

TEST_F(FeedTest, ASignedUpdateIsFoundDownloadedStagedAndPutInPlace)
{
    publish(QStringLiteral("1.6"), "new program");
    auto u = make();
    // Three cycles against the same feed, each going one step further: a probe, a background check
    // without automatic download, and one with it.
    runCycle(*u, [&] { u->checkForInformation(); });
    EXPECT_EQ(events.log, (QStringList{"found 1.6", "finished 2"})) << "a probe downloads nothing";

    events.log.clear();
    runCycle(*u, [&] { u->checkInBackground(); });
    EXPECT_EQ(events.log, (QStringList{"found 1.6", "finished 1"})) << "no download while automatic download is off";

    events.log.clear();
    u->setAutomaticallyDownloads(true);
    runCycle(*u, [&] { u->checkInBackground(); });
    EXPECT_EQ(events.log, (QStringList{"found 1.6", "download 1.6", "staged 1.6", "finished 1"}));
    EXPECT_EQ(programBytes(), QByteArray("old program")) << "installed at quit, not before";
    // The update now lies beside the program as a staged file while the program still has its old
    // bytes; installStaged makes the exchange.
    EXPECT_TRUE(QFile::exists(u->stagedPath()));
    ASSERT_TRUE(u->installStaged());
    EXPECT_EQ(programBytes(), QByteArray("new program"));
    // SetUp wrote the old file without setting any permission to run it, so this has to come from
    // the install.
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    // Covers the requests of all three cycles: looking for and fetching an update sends nothing
    // but GETs.
    for (const auto &r : site.requests())
        EXPECT_EQ(r.method, "GET");
}

TEST_F(FeedTest, AnUpdateThatIsNotSignedOrNotOverHTTPSIsNeverInstalled)
{
    struct Case {
        const char *name;
        std::function<void()> tamper;
    };
    // Each entry spoils one thing in an otherwise good 1.6, so that a refusal can be put down to
    // that one thing.
    const QList<Case> cases{
        {"unsigned", [this] { site.answer(QStringLiteral("/updates/linux-x86_64.json.sig"), {404, "", "text/plain"}); }},
        {"signed by another key", [this] {
             const QByteArray json = publish(QStringLiteral("1.6"), "evil program");
             // The signature is well formed and matches the feed, but the updater was given the
             // public key of `signer`, not of this one.
             Signer other;
             site.answer(QStringLiteral("/updates/linux-x86_64.json.sig"), {200, other.sign(json).toBase64(), "text/plain"});
         }},
        {"feed changed after signing", [this] {
             const QByteArray json = publish(QStringLiteral("1.6"), "evil program");
             // The altered feed is still valid JSON of the same length, and the signature served
             // is the one made for the 1.6 text.
             QByteArray changed = json;
             changed.replace("1.6", "1.7");
             site.answer(QStringLiteral("/updates/linux-x86_64.json"), {200, changed});
         }},
        {"download over http", [this] { publish(QStringLiteral("1.6"), "evil program", QStringLiteral("http")); }},
        {"download not as described", [this] { publish(QStringLiteral("1.6"), "evil program", QStringLiteral("https"), "good program"); }},
        {"signature not base64", [this] {
             publish(QStringLiteral("1.6"), "evil program");
             // An answer with status 200 whose text has no character of the base64 alphabet,
             // unlike the 404 in the first case.
             site.answer(QStringLiteral("/updates/linux-x86_64.json.sig"), {200, "***", "text/plain"});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Publishes a good update before each case, which replaces the answers that the case
        // before had spoiled.
        publish(QStringLiteral("1.6"), "evil program");
        c.tamper();
        events.log.clear();
        auto u = make();
        u->setAutomaticallyDownloads(true);
        runCycle(*u, [&] { u->checkInBackground(); });
        EXPECT_FALSE(events.log.contains(QStringLiteral("staged 1.6"))) << events.log.join(", ").toStdString();
        // The log is searched for 1.6 only, while one case changes its feed to 1.7. The checks on
        // the staged file and the program hold for any version.
        EXPECT_FALSE(QFile::exists(u->stagedPath()));
        EXPECT_FALSE(u->installStaged());
        EXPECT_EQ(programBytes(), QByteArray("old program"));
    }
}

TEST_F(FeedTest, TheFeedStaysOnTheSiteAndNothingIsReadPastItsLimit)
{
    // A second server of the same kind, so a move there differs from the first in its host and not
    // in how it answers.
    FakeMakerService elsewhere{true};
    const auto moved = [&](const QString &path) {
        return FakeMakerService::Answer{302, "", "text/plain", false, elsewhere.url(path).toEncoded()};
    };
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    const QList<Case> cases{
        {"a signed feed far larger than any feed", [&] {
             QJsonObject padded = QJsonDocument::fromJson(publish(QStringLiteral("1.6"), "new program")).object();
             // The padding alone is as long as the limit, so with the other fields the feed is
             // sure to pass it. It is signed again below, which leaves the size as the only thing
             // wrong.
             padded.insert(QStringLiteral("padding"), QString(UpdateFeed::mostFeedBytes, QLatin1Char(' ')));
             const QByteArray json = QJsonDocument(padded).toJson();
             site.answer(QStringLiteral("/updates/linux-x86_64.json"), {200, json});
             site.answer(QStringLiteral("/updates/linux-x86_64.json.sig"), {200, signer.sign(json).toBase64(), "text/plain"});
         }},
        {"a signature far larger than any signature", [&] {
             const QByteArray json = publish(QStringLiteral("1.6"), "new program");
             // Begins with the right signature, 88 characters of base64 for 64 bytes, and goes on
             // with spaces, so it is 88 bytes over the limit.
             site.answer(QStringLiteral("/updates/linux-x86_64.json.sig"),
                         {200, signer.sign(json).toBase64() + QByteArray(UpdateFeed::mostSignatureBytes, ' '), "text/plain"});
         }},
        {"the feed moved to another site", [&] {
             const QByteArray json = publish(QStringLiteral("1.6"), "new program");
             // The other site serves the very same feed, and its valid signature stays on the
             // first site. Only the redirect can be the reason for turning it down.
             elsewhere.answer(QStringLiteral("/updates/linux-x86_64.json"), {200, json});
             site.answer(QStringLiteral("/updates/linux-x86_64.json"), moved(QStringLiteral("/updates/linux-x86_64.json")));
         }},
        {"the download moved to another site", [&] {
             publish(QStringLiteral("1.6"), "new program");
             // The same bytes that the signed feed describes, so size and hash would match if the
             // redirect were followed.
             elsewhere.answer(QStringLiteral("/downloads/quillbox"), {200, "new program", "application/octet-stream"});
             site.answer(QStringLiteral("/downloads/quillbox"), moved(QStringLiteral("/downloads/quillbox")));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every entry publishes its own update first, so nothing is left over from the case
        // before.
        c.arrange();
        events.log.clear();
        auto u = make();
        u->setAutomaticallyDownloads(true);
        runCycle(*u, [&] { u->checkInBackground(); });
        EXPECT_FALSE(events.log.contains(QStringLiteral("staged 1.6"))) << events.log.join(", ").toStdString();
        EXPECT_FALSE(QFile::exists(u->stagedPath()));
        EXPECT_EQ(programBytes(), QByteArray("old program"));
    }
}

TEST_F(FeedTest, APackagedCopyLeavesUpdatesToThePackageManager)
{
    // Notes what the user would be told. It is declared before both updaters that point to it, so
    // it outlives them.
    struct Interface : UpdaterInterface {
        QStringList said;
        void upToDate(const QString &v) override { said << "up to date " + v; }
        void offer(const QString &v, std::function<void(bool)> answer) override
        {
            said << "offer " + v;
            // Turns the offer down at once, from within the call.
            answer(false);
        }
        void failed(const QString &) override { said << "failed"; }
        void managedByPackageManager() override { said << "package"; }
    } ui;
    // A good, newer update is there to be had, so the packaged copy's silence can't come from a
    // lack of one.
    publish(QStringLiteral("1.6"), "new program");
    auto packaged = make(true);
    packaged->setInterface(&ui);
    packaged->setAutomaticallyDownloads(true);
    runCycle(*packaged, [&] { packaged->checkByUser(); });
    runCycle(*packaged, [&] { packaged->checkInBackground(); });
    // One entry after two checks: the user's check is answered, the background check says nothing.
    EXPECT_EQ(ui.said, QStringList{QStringLiteral("package")});
    EXPECT_FALSE(events.log.join(' ').contains(QStringLiteral("found")));
    // Has to be checked before `own` runs, as that updater does make requests to the same site.
    EXPECT_TRUE(site.requests().isEmpty()) << "it does not even ask";

    // Asked by the user: an offer turned down downloads nothing; the same version is up to date.
    auto own = make();
    own->setInterface(&ui);
    runCycle(*own, [&] { own->checkByUser(); });
    // `ui` is shared with the packaged copy and its list keeps growing, so only the last entry is
    // looked at.
    EXPECT_EQ(ui.said.last(), QStringLiteral("offer 1.6"));
    EXPECT_FALSE(QFile::exists(own->stagedPath()));
    // Offers the version that is already running, again with a good signature.
    publish(QStringLiteral("1.5"), "same program");
    runCycle(*own, [&] { own->checkByUser(); });
    EXPECT_EQ(ui.said.last(), QStringLiteral("up to date 1.5"));
    // Parts are compared as numbers: 10 is more than 9, though as text "1.10" sorts before "1.9".
    // A missing part counts as zero, so 1.5 and 1.5.0 are equal.
    EXPECT_TRUE(UpdateFeed::isNewer("1.10", "1.9"));
    EXPECT_FALSE(UpdateFeed::isNewer("1.5", "1.5.0"));
}
