// A text part a preview fetched is not asked again by the body that follows
// it (read ahead or opened) while the folder keeps its UIDVALIDITY; under
// a new one, or once a body took it, the server is asked.

#include "KeptFolders.h"

using namespace qb;
using namespace qb::test;

namespace {

using ScriptedParts = ScriptedSessionTest;

TEST_F(ScriptedParts, ABodyTakesThePartItsPreviewFetchedOnceUnderTheSameUIDValidity)
{
    const struct {
        const char *name;
        bool newValidity;   // the folder's UIDVALIDITY changed between them
        bool opened;        // the body is opened (main connection), else read ahead
        int asked;          // BODY.PEEK of the part in all
    } rows[] = {
        {"read ahead", false, false, 1},
        {"opened", false, true, 1},
        {"under a new UIDVALIDITY", true, false, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        script.handlers.clear();
        script.received.clear();
        KeptFolders server(script);
        server.folders["INBOX"].messages[1] = {"<m1@example.org>", {}};
        server.folders["INBOX"].uidNext = 2;
        auto session = open();
        const auto previews = runTask(session->previews({1}, QStringLiteral("INBOX")));
        ASSERT_EQ(previews.size(), 1u);
        EXPECT_TRUE(previews.at(1).text.contains(QStringLiteral("Words of")));
        if (row.newValidity) {
            // Seen at the folder's next selection, a listing's.
            server.folders["INBOX"].uidValidity = 8;
            runTask(session->recentMessages(QStringLiteral("INBOX"), 1));
        }
        const auto body = [&] {
            return row.opened ? runTask(session->body(1, QStringLiteral("INBOX")))
                              : runTask(session->prefetchBodies({1}, QStringLiteral("INBOX"), 100000)).at(1);
        };
        EXPECT_TRUE(body().text.value_or(QString()).contains(QStringLiteral("Words of <m1@example.org>")));
        EXPECT_EQ(count("UID FETCH 1 (BODY.PEEK[1])"), row.asked);
        // Taken once: asked again, it is the server's to answer.
        EXPECT_TRUE(body().text.value_or(QString()).contains(QStringLiteral("Words of")));
        EXPECT_EQ(count("UID FETCH 1 (BODY.PEEK[1])"), row.asked + 1);
        runTask(session->close());
    }
}

} // namespace
