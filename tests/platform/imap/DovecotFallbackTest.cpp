/*
 * Runs the IMAP client against a real Dovecot whose advertised capabilities are cut down, to check
 * how it copes without MOVE, UIDPLUS and ESEARCH. One server is started for the whole suite and
 * reached through a static pointer; the test signs in as a user of its own. Calls that stand for
 * one extension command must throw, while the broader calls must reach the same result with plain
 * commands.
 */
#include "ImapTestHelpers.h"

#include "platform/imap/ImapErrors.h"

using namespace qb::imap;
using namespace qb::imap::test;
using qb::test::DovecotServer;

namespace {

// A second Dovecot that hides MOVE, UIDPLUS and ESEARCH.
class DovecotWithoutExtensions : public ::testing::Test {
protected:
    static DovecotServer *limited;

    static void SetUpTestSuite()
    {
        // SetUp() dereferences this pointer, so it has to be set before the first test begins.
        limited = new DovecotServer;
        DovecotServer::Options o;
        o.imapCapability = "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ CONDSTORE QRESYNC "
                           "SPECIAL-USE UNSELECT NAMESPACE";
        limited->start(o);
    }
    static void TearDownTestSuite()
    {
        delete limited;
        limited = nullptr;
    }
    void SetUp() override { QB_NEED_DOVECOT(*limited); }
};

DovecotServer *DovecotWithoutExtensions::limited = nullptr;

TEST_F(DovecotWithoutExtensions, MoveFallsBackToCopyStoreExpungeAndSearchToPlain)
{
    auto a = signedIn(*limited, QStringLiteral("fallback"));
    EXPECT_FALSE(a.server->main()->hasCapability("MOVE"));
    EXPECT_FALSE(a.server->main()->hasCapability("UIDPLUS"));
    QList<quint32> uids;
    for (int i = 0; i < 4; ++i)
        runTask(a.server->main()->append(QStringLiteral("INBOX"), sampleMessage("m" + QByteArray::number(i))));
    runTask(a.server->main()->select(QStringLiteral("INBOX")));
    uids = runTask(a.server->main()->search({}));
    ASSERT_EQ(uids.size(), 4);

    // The refused move must leave INBOX untouched: the next call moves uids[0] again and the
    // search after it expects exactly the last two.
    EXPECT_THROW(runTask(a.server->main()->move(MessageIdentifierSet::uids({uids[0]}), QStringLiteral("Archive"))),
                 ImapNotSupportedError);
    runTask(a.server->main()->moveOrCopyAndExpunge(MessageIdentifierSet::uids({uids[0], uids[1]}), QStringLiteral("Archive")));
    EXPECT_EQ(runTask(a.server->main()->search({})), (QList<quint32>{uids[2], uids[3]}));
    // Archive is empty for this new user, so the two copies take UIDs 1 and 2 and the next is 3.
    auto st = runTask(a.server->main()->status(QStringLiteral("Archive")));
    EXPECT_EQ(st.messages, 2u);
    // UIDNEXT and UIDVALIDITY are plain RFC 3501 items, asked for without UIDPLUS too.
    EXPECT_EQ(st.uidNext, 3u);
    EXPECT_TRUE(st.uidValidity);

    auto found = runTask(a.server->main()->extendedSearch({ImapSearchKey::subject(QStringLiteral("m3"))}));
    EXPECT_EQ(found.all.toList(), (QList<quint32>{uids[3]}));
    EXPECT_EQ(found.count, 1u);
    EXPECT_THROW(runTask(a.server->main()->uidExpunge(MessageIdentifierSet::uids({uids[2]}))), ImapNotSupportedError);
}

} // namespace
