// Moves whose answer never came: a scripted server that keeps its folders
// takes the COPY or MOVE (or the removal after a COPY) and drops the
// connection before the tagged OK. What it holds afterwards has every
// message once, in the target.

#include "KeptFolders.h"

using namespace qb;
using namespace qb::test;

namespace {

using ScriptedMoves = ScriptedSessionTest;

TEST_F(ScriptedMoves, AMoveWhoseAnswerNeverCameLeavesEveryMessageOnceInTheTarget)
{
    const QByteArray withMove = script.capabilities;
    const QByteArray copyOnly = "IMAP4rev1 LITERAL+ IDLE UIDPLUS ID ENABLE";
    const struct {
        const char *name;
        QByteArray capabilities;
        std::map<QByteArray, int> dropAfter;
        // The connection went away once more as the move ran again: the
        // caller is told, and sends the move again (a kept write).
        QByteArray thenDropBefore;
        int sourceLeavesAfterMs = 0;
    } rows[] = {
        {"MOVE taken", withMove, {{"UID MOVE", 1}}, {}},
        {"MOVE taken, the originals leaving later", withMove, {{"UID MOVE", 1}}, {}, 150},
        {"MOVE taken, sent again by the caller", withMove, {{"UID MOVE", 1}}, "SELECT"},
        {"COPY taken", copyOnly, {{"UID COPY", 1}}, {}},
        {"COPY answered, the removal taken", copyOnly, {{"UID STORE", 1}}, {}},
        {"COPY answered, the removal taken, sent again by the caller", copyOnly, {{"UID STORE", 1}}, "SELECT"},
        {"COPY taken, sent again by the caller", copyOnly, {{"UID COPY", 1}}, "SELECT"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        script.capabilities = row.capabilities;
        script.handlers.clear();
        script.received.clear();
        KeptFolders server(script);
        for (quint32 uid = 1; uid <= 3; ++uid)
            server.folders["INBOX"].messages[uid] = {"<m" + QByteArray::number(uid) + "@example.org>", {}};
        server.folders["INBOX"].uidNext = 4;
        for (quint32 uid = 1; uid <= 5; ++uid)
            server.folders["Archive"].messages[uid] = {"<a" + QByteArray::number(uid) + "@example.org>", {}};
        server.folders["Archive"].uidNext = 6;
        auto session = open();
        server.sourceLeavesAfterMs = row.sourceLeavesAfterMs;
        server.dropAfter = row.dropAfter;
        server.thenDropBefore = row.thenDropBefore;
        const auto moving = [&] { return session->move({1, 2, 3}, QStringLiteral("INBOX"), QStringLiteral("Archive")); };
        if (!row.thenDropBefore.isEmpty()) {
            EXPECT_ANY_THROW(runTask(moving()));
        }
        runTask(moving());
        if (row.sourceLeavesAfterMs > 0) {
            ASSERT_TRUE(waitUntil([&] { return server.folders["INBOX"].messages.empty(); }));
        }
        for (quint32 uid = 1; uid <= 3; ++uid) {
            const QByteArray id = "<m" + QByteArray::number(uid) + "@example.org>";
            EXPECT_EQ(server.copies("Archive", id), 1) << id.constData();
            EXPECT_EQ(server.copies("INBOX", id), 0) << id.constData();
        }
        EXPECT_EQ(server.folders["Archive"].messages.size(), 8u);
        runTask(session->close());

    }
}

} // namespace
