/*
 * Drives a real Dovecot through a wide range of IMAP commands, records what the client's wire tap
 * receives, and writes the answers out as separate seed files. The recording is cut into responses
 * by ImapResponseReader after logout; each is saved whole, and a body structure inside it is saved
 * a second time from its value on. The command order matters, since later steps name messages by
 * the UIDs that the first appends produce.
 */
#include "ImapTestHelpers.h"

#include "platform/imap/ImapResponseReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace qb::imap;
using namespace qb::imap::test;
using qb::test::DovecotServer;

namespace {

// Not a check: records real Dovecot answers as seeds for the fuzz targets.
// Run with QB_FUZZ_SEED_DIR=<checkout>/fuzz/corpus --gtest_also_run_disabled_tests.
TEST(FuzzSeeds, DISABLED_CaptureFromDovecot)
{
    const QString out = qEnvironmentVariable("QB_FUZZ_SEED_DIR");
    // An empty value would turn the paths below into directories at the file system root.
    ASSERT_FALSE(out.isEmpty());
    auto &dovecot = DovecotServer::shared();
    QB_NEED_DOVECOT(dovecot);
    QByteArray wire;
    const QString user = dovecot.addUser(QStringLiteral("seed"));
    auto server = ImapServer::create(dovecotSettings(dovecot));
    // Set before connecting so that the greeting is recorded too. The tap writes into a local,
    // which is declared before the server and so is destroyed after it.
    server->main()->setWireTap([&wire](QByteArrayView b) { wire.append(b.data(), b.size()); });
    runTask(server->main()->connectToServer());
    runTask(server->main()->login(user, DovecotServer::password(user)));
    // QRESYNC must be enabled before a SELECT may carry its parameter, as the last one here does.
    runTask(server->main()->enable({"QRESYNC"}));
    // In the new user's INBOX these become UIDs 1, 2 and 3. The second supplies nested multiparts,
    // an inline image, an attached message and a calendar; the third has no From.
    const QByteArray messages[] = {
        sampleMessage("=?utf-8?q?Gr=C3=BC=C3=9Fe?= and \"quotes\"", "plain\r\n",
                      "Cc: \"Group\": a@b.c, d@e.f;\r\nReply-To: <r@x.y>\r\nIn-Reply-To: <p@x>\r\n"),
        "From: a@b\r\nSubject: mixed\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=X\r\n\r\n"
        "--X\r\nContent-Type: multipart/alternative; boundary=Y\r\n\r\n--Y\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
        "--Y\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<p>hi</p>\r\n--Y--\r\n"
        "--X\r\nContent-Type: image/png; name=\"a.png\"\r\nContent-ID: <i1@x>\r\nContent-Disposition: inline\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
        "--X\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename*=utf-8''r%C3%A9.eml\r\n\r\n"
        "From: c@d\r\nSubject: inner\r\nContent-Type: text/plain\r\nContent-Language: en, de\r\n\r\ninner body\r\n"
        "--X\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n--X--\r\n",
        "Subject: no from\r\n\r\nbody",
    };
    for (const auto &m : messages)
        runTask(server->main()->append(QStringLiteral("INBOX"), m, {ImapFlag::seen(), ImapFlag::keyword(QStringLiteral("$Label1"))}));
    runTask(server->main()->createMailbox(QString::fromLatin1(encodeMailboxName(QStringLiteral("Entwürfe/日本")))));
    runTask(server->main()->list(QString(), QStringLiteral("*")));
    runTask(server->main()->list(QString(), QStringLiteral("*"), true));
    runTask(server->main()->status(QStringLiteral("INBOX")));
    auto sel = runTask(server->main()->select(QStringLiteral("INBOX")));
    ImapFetchRequest q;
    q.envelope = q.internalDate = q.flags = q.size = q.bodyStructure = q.modSeq = true;
    q.headerFields = {QStringLiteral("Subject"), QStringLiteral("List-Id")};
    runTask(server->main()->fetch(MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star), q));
    // In message 2, section 1.2 is the HTML alternative and 3 the attached message.
    runTask(server->main()->fetchParts({{1, QStringLiteral("1")}, {2, QStringLiteral("1.2")}, {2, QStringLiteral("3")}}));
    runTask(server->main()->fetchPartial(2, QStringLiteral("2"), 2, 5));
    runTask(server->main()->extendedSearch({ImapSearchKey::text(QStringLiteral("hi"))}));
    runTask(server->main()->search({ImapSearchKey::text(QStringLiteral("hi"))}));
    runTask(server->main()->store(MessageIdentifierSet::uids({1}), ImapStoreMode::Add, {ImapFlag::flagged()}));
    runTask(server->main()->copy(MessageIdentifierSet::uids({1, 2}), QStringLiteral("Trash")));
    runTask(server->main()->move(MessageIdentifierSet::uids({3}), QStringLiteral("Archive")));
    ImapSelectOptions o;
    // The UIDVALIDITY comes from the first select, because a server ignores the resync data when
    // it doesn't match. Starting from modification sequence 1 asks for nearly everything that
    // changed, the moved message included.
    o.qresync = ImapSelectOptions::QResync{sel.uidValidity, 1, MessageIdentifierSet::uidRange(1, 5)};
    runTask(server->main()->select(QStringLiteral("INBOX"), o));
    runTask(server->main()->logout());

    QDir().mkpath(out + QStringLiteral("/imap_response"));
    QDir().mkpath(out + QStringLiteral("/imap_bodystructure"));
    ImapResponseReader reader(1 << 24);
    reader.append(wire);
    int n = 0;
    while (auto f = reader.next()) {
        // Named by content, so identical answers share one file and writing one again replaces it.
        // Sixteen hex digits keep 64 bits of the hash.
        const QByteArray name = QCryptographicHash::hash(f->bytes, QCryptographicHash::Sha1).toHex().left(16);
        QFile r(out + QStringLiteral("/imap_response/") + QString::fromLatin1(name));
        r.open(QIODevice::WriteOnly);
        r.write(f->bytes);
        const qsizetype at = f->bytes.indexOf("BODYSTRUCTURE ");
        if (at >= 0) {
            QFile b(out + QStringLiteral("/imap_bodystructure/") + QString::fromLatin1(name));
            b.open(QIODevice::WriteOnly);
            // "BODYSTRUCTURE " is 14 bytes long, so the seed starts at the opening parenthesis.
            // The rest of the response stays behind the structure.
            b.write(f->bytes.mid(at + 14));
        }
        ++n;
    }
    EXPECT_GT(n, 20);
}

} // namespace
