/*
 * Tests moving mail accounts to a phone: the link and its QR code, the sealed package, the upload
 * to the relay, and the session that runs these in order and reports its phase. The session tests
 * use an in-process relay, a scripted owner check and a clock moved by hand, so minutes pass
 * without waiting. A test starts the session, lets it run or holds its upload, then waits on the
 * phase and reads the relay's request log. Two tests hand the output to external programs and are
 * skipped where those are not installed.
 */
#include "platform/applock/OwnerAuthenticator.h"
#include "platform/network/HTTPClient.h"
#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"
#include "sync/PhoneTransfer.h"
#include "sync/PhoneTransferSession.h"
#include "sync/QRCodeImage.h"
#include "sync/SyncCrypto.h"

#include <QCoroSignal>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

MailAccount transferAccount(const QString &id, const QString &address)
{
    MailAccount a;
    a.id = id;
    a.name = address;
    a.address = address;
    return a;
}

// The relay in process: answers by method, keeps every request, and can
// hold an upload's answer until the test lets it go.
class FakeRelay : public HTTPClient {
public:
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override
    {
        // Logged before any waiting, so a test can see a held upload in the list while its answer
        // is still outstanding.
        requests.append({request.method, request.request.url().path(), request.body});
        // The flag is looked at once, when the upload arrives: clearing it later doesn't free one
        // that already waits, release() does.
        if (request.method == "PUT" && holdUploads) {
            co_await qCoro(&gate, &QObject::objectNameChanged);
        }
        if (request.method == "PUT")
            co_return HTTPResponse{{}, uploadStatus, {}};
        if (request.method == "GET") {
            // Each status request uses up one entry, and an empty list answers "waiting". With
            // {"waiting", "taken"} the first two requests get those and a third gets "waiting"
            // again, so a test lists just the answers it cares about.
            const QByteArray state = states.isEmpty() ? QByteArray("waiting") : states.takeFirst();
            co_return HTTPResponse{R"({"state":")" + state + R"("})", 200, {}};
        }
        co_return HTTPResponse{{}, 200, {}};
    }
    QList<QByteArray> methods() const
    {
        QList<QByteArray> out;
        for (const auto &r : requests)
            out.append(r.method);
        return out;
    }
    int count(const QByteArray &method) const { return int(methods().count(method)); }

    struct Sent {
        QByteArray method;
        QString path;
        QByteArray body;
    };
    QList<Sent> requests;
    QList<QByteArray> states;
    qint64 uploadStatus = 201;
    bool holdUploads = false;
    // A held upload answers once this object's name changes.
    QObject gate;
    // QObject emits objectNameChanged only when the name really differs; appending to the old name
    // makes every call a change.
    void release() { gate.setObjectName(gate.objectName() + "x"); }
};

class FakeOwner : public OwnerAuthenticator {
public:
    bool canCheck() const override { return true; }
    QCoro::Task<bool> check(QString) override
    {
        ++asked;
        co_return answer;
    }
    bool answer = true;
    int asked = 0;
};

class PhoneTransferSessionTest : public ::testing::Test {
protected:
    std::unique_ptr<PhoneTransferSession> session()
    {
        PhoneTransferSession::Options o;
        // FakeRelay answers every request, so this host is never contacted; the URL's path still
        // shows in the log, as /api/transfer/ and the code's id.
        o.relay = std::make_shared<PhoneTransfer::Relay>(QUrl("https://relay.example/api/transfer"), relay);
        o.host = "relay.example";
        // Reads the fixture's list when the session asks for it, so a test can change items after
        // making the session. The lambdas capture the fixture, which outlives the session because
        // tests keep that in a local variable.
        o.items = [this]() -> QCoro::Task<QList<PhoneTransfer::Item>> {
            QList<PhoneTransfer::Item> copy = items; // co_return moves from what it names
            co_return copy;
        };
        o.owner = &owner;
        // Read anew at each call: assigning to clock ages the shown code and the owner's
        // confirmation alike.
        o.now = [this] { return clock; };
        o.pause = 5ms;
        return std::make_unique<PhoneTransferSession>(o);
    }
    using Kind = PhoneTransferSession::Phase::Kind;

    std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
    FakeOwner owner;
    QList<PhoneTransfer::Item> items{{transferAccount("A", "a@example.com"), "pw-a"}, {transferAccount("B", "b@example.com"), "pw-b"}};
    Date clock = Date::now();
};

} // namespace

TEST(PhoneTransferTest, LinkAndPackageOpenWithAnIndependentImplementation)
{
    const auto code = PhoneTransfer::Code::fresh();
    EXPECT_EQ(code.id.size(), 22);
    EXPECT_EQ(code.key.size(), 32);
    EXPECT_NE(code, PhoneTransfer::Code::fresh());
    // The id and key travel in the fragment, after the '#', which browsers don't send, so the host
    // serving /m isn't handed the key with the request.
    const QUrl link = PhoneTransfer::link("quillbox.example", code);
    EXPECT_EQ(link.toString(), "https://quillbox.example/m#" + code.id + "." + QString::fromLatin1(crypto::base64url(code.key)));
    const QByteArray sealed = PhoneTransfer::seal({{transferAccount("A", "a@example.com"), "secret one"}}, code);
    if (!QFile::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no python3";
    // The fragment splits at its first dot, which base64url never contains. A key of 32 bytes
    // encodes to 43 characters, and -43 % 4 = 1 puts back the one "=" left off. The box is a
    // 12-byte nonce, then ciphertext and tag. The code's id is part of the authenticated data, so
    // a package opens only under the id it was sealed for.
    const char *script = R"PY(
import base64, json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
inp = json.load(sys.stdin)
frag = inp["link"].split("#", 1)[1]
cid, key = frag.split(".", 1)
key = base64.urlsafe_b64decode(key + "=" * (-len(key) % 4))
box = base64.b64decode(inp["sealed"])
print(AESGCM(key).decrypt(box[:12], box[12:], b"quillbox.transfer1" + cid.encode()).decode())
)PY";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script});
    ASSERT_TRUE(python.waitForStarted());
    python.write(QJsonDocument(QJsonObject{{"link", link.toString()}, {"sealed", QString::fromLatin1(sealed.toBase64())}}).toJson());
    // json.load reads to the end of its input; with the channel left open the script would wait
    // until the timeout below.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    // A package that doesn't authenticate raises in Python, which ends with a non-zero code and a
    // traceback for this message.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const auto package = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(package["version"].toInt(), 1);
    EXPECT_EQ(package["items"].toArray()[0].toObject()["secret"].toString(), "secret one");
    EXPECT_EQ(package["items"].toArray()[0].toObject()["account"].toObject()["address"].toString(), "a@example.com");
    EXPECT_FALSE(sealed.contains("secret one"));
}

TEST(PhoneTransferTest, TheRelayTakesAPackageOverHTTPS)
{
    FakeMakerService service(true);
    // A fixed code, so that the answer can be registered under its path before the upload runs.
    const PhoneTransfer::Code code{"abcdefghijklmnopqrstuv", QByteArray(32, 'k')};
    PhoneTransfer::Relay relay(service.url("/api/transfer"), std::make_shared<TrustingHTTPClient>());
    service.answer("/api/transfer/" + code.id, {201, {}});
    runTask(relay.upload("sealed bytes", code.id));
    const auto put = service.requestsTo("/api/transfer/" + code.id);
    ASSERT_EQ(put.size(), 1);
    EXPECT_EQ(put[0].method, "PUT");
    EXPECT_EQ(put[0].headers.value("content-type"), "application/octet-stream");
    EXPECT_EQ(put[0].body, "sealed bytes");
    // 201 was accepted above; a plain 200 to an upload is a refusal, although HTTP counts it as
    // success.
    service.answer("/api/transfer/" + code.id, {200, {}});
    const auto refused = expectThrow<PhoneTransfer::Failure>([&] { runTask(relay.upload("x", code.id)); });
    EXPECT_EQ(refused.userMessage(), "Quillbox's server didn't take the accounts (error 200). Try again in a moment.");
    service.answer("/api/transfer/" + code.id + "/status", {200, R"({"state":"taken"})"});
    EXPECT_EQ(runTask(relay.state(code.id)), PhoneTransfer::Relay::State::taken);
}

TEST_F(PhoneTransferSessionTest, ConfirmedAccountsAreShownUntilThePhoneTakesThem)
{
    auto s = session();
    // The first answer makes the session ask again, the second ends the wait.
    relay->states = {"waiting", "taken"};
    runTask(s->start());
    ASSERT_EQ(s->phase().kind, Kind::showing);
    EXPECT_EQ(owner.asked, 1);
    EXPECT_EQ(relay->count("PUT"), 1);
    // The upload comes before any status request, and the id shown is the one uploaded.
    EXPECT_EQ(relay->requests[0].path, "/api/transfer/" + s->phase().code.id);
    ASSERT_TRUE(waitUntil([&] { return s->phase().kind == Kind::received; }, 10s))
        << relay->methods().join(' ').toStdString() << " phase " << int(s->phase().kind);
    EXPECT_EQ(s->phase().count, 2);
    // Within the confirmation's ten minutes no second prompt.
    relay->states = {"taken"};
    runTask(s->start());
    EXPECT_EQ(owner.asked, 1);
    ASSERT_TRUE(waitUntil([&] { return s->phase().kind == Kind::received; }, 10s))
        << relay->methods().join(' ').toStdString() << " phase " << int(s->phase().kind);
}

TEST_F(PhoneTransferSessionTest, NothingLeavesWithoutTheOwnerOrAnAccount)
{
    auto s = session();
    // A refused check is not an error: the phase goes back to ready, and no confirmation is kept.
    owner.answer = false;
    runTask(s->start());
    EXPECT_EQ(s->phase().kind, Kind::ready);
    EXPECT_EQ(s->confirmedUntil(), std::nullopt);
    owner.answer = true;
    items.clear();
    runTask(s->start());
    EXPECT_EQ(s->phase().kind, Kind::failed);
    EXPECT_EQ(s->phase().message, "There's no account on this computer to move.");
    // Covers both starts: neither the refusal nor the empty list caused a request of any kind.
    EXPECT_TRUE(relay->requests.isEmpty());
}

TEST_F(PhoneTransferSessionTest, ARefusedUploadShowsTheStatus)
{
    auto s = session();
    relay->uploadStatus = 500;
    runTask(s->start());
    EXPECT_EQ(s->phase().kind, Kind::failed);
    EXPECT_EQ(s->phase().message, "Quillbox's server didn't take the accounts (error 500). Try again in a moment.");
}

TEST_F(PhoneTransferSessionTest, ACodeThatRunsOutIsRenewedOnlyWithinTheConfirmation)
{
    auto s = session();
    runTask(s->start());
    const auto first = s->phase().code;
    // 121 seconds outlast the code but not the ten minutes of the confirmation, so a second code
    // is uploaded without another prompt.
    clock = clock.addingSeconds(121);
    // The phase is already showing before the renewal, so the codes have to be compared; the kind
    // alone would end the wait at once with the old one.
    ASSERT_TRUE(waitUntil([&] { return s->phase().kind == Kind::showing && !(s->phase().code == first); }, 10s));
    EXPECT_EQ(relay->count("PUT"), 2);
    EXPECT_EQ(owner.asked, 1);
    // Now 721 seconds after the start, past the confirmation: the code expires and no third upload
    // follows.
    clock = clock.addingSeconds(600);
    ASSERT_TRUE(waitUntil([&] { return s->phase().kind == Kind::expired; }, 10s));
    EXPECT_EQ(s->confirmedUntil(), std::nullopt);
    EXPECT_EQ(relay->count("PUT"), 2);
}

TEST_F(PhoneTransferSessionTest, ClosingWithdrawsTheShownCodeOnce)
{
    auto s = session();
    s->cancel();
    EXPECT_EQ(relay->count("DELETE"), 0);
    runTask(s->start());
    // Taken before cancel(), which puts the phase back to ready.
    const QString id = s->phase().code.id;
    s->cancel();
    ASSERT_TRUE(waitUntil([&] { return relay->count("DELETE") == 1; }, 10s));
    EXPECT_EQ(relay->requests.last().path, "/api/transfer/" + id);
    EXPECT_EQ(s->phase().kind, Kind::ready);
    s->cancel();
    EXPECT_EQ(relay->count("DELETE"), 1);
}

// A code that reaches the relay after the window closed is taken back at
// once instead of leaving the sealed passwords there until they run out.
TEST_F(PhoneTransferSessionTest, ACodeMadeAfterClosingIsWithdrawn)
{
    auto s = session();
    relay->holdUploads = true;
    // QCoro tasks start running when called, so this one goes on up to the held upload while the
    // test keeps its unfinished task.
    auto starting = s->start();
    ASSERT_TRUE(waitUntil([&] { return relay->count("PUT") == 1; }, 10s));
    const QString id = relay->requests.last().path.section('/', -1);
    // The order matters: closing while the upload is in flight, then letting its answer in, is
    // what makes start() find itself cancelled after the relay accepted the code.
    s->cancel();
    relay->release();
    runTask(std::move(starting));
    EXPECT_EQ(s->phase().kind, Kind::ready);
    // No waiting here: the withdrawal has to be part of the task that just ended.
    ASSERT_EQ(relay->count("DELETE"), 1);
    EXPECT_EQ(relay->requests.last().path, "/api/transfer/" + id);
}

// The transfer link's QR code read back by an independent reader.
TEST(PhoneTransferTest, TheQRCodeReadsBackAsTheLink)
{
    if (!QFile::exists("/usr/bin/zbarimg"))
        GTEST_SKIP() << "no zbarimg";
    const QString link = PhoneTransfer::link("quillbox.example", PhoneTransfer::Code::fresh()).toString();
    const QImage image = qrCodeImage(link);
    ASSERT_FALSE(image.isNull());
    QTemporaryDir dir;
    const QString file = dir.filePath("code.png");
    ASSERT_TRUE(image.save(file));
    QProcess zbar;
    // --raw leaves out the symbol type zbarimg prints before the text, and trimmed() drops the
    // line's end.
    zbar.start("/usr/bin/zbarimg", {"--quiet", "--raw", file});
    ASSERT_TRUE(zbar.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link);
    // The largest QR code holds 2953 bytes, so 5000 characters can't fit; the answer is a null
    // image, not a cut one.
    EXPECT_TRUE(qrCodeImage(QString(5000, 'x')).isNull());
}
