// One interactive copy at a time: a later start hands its links over, and
// only to a copy that answers.
#include "AppTestSupport.h"

#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

class SingleInstanceTest : public TempPathsTest {
protected:
    QString path() const { return QDir(root()).filePath(QStringLiteral("instance")); }
};

// A start in a thread of its own, as a second process would be.
bool handOverFromAnotherStart(const QString &path, const QStringList &links, std::chrono::milliseconds limit = 2000ms)
{
    bool answered = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleInstance later(path);
        answered = later.handOver(links, limit);
    }));
    thread->start();
    while (!thread->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread->wait();
    return answered;
}

} // namespace

TEST_F(SingleInstanceTest, ALaterStartHandsItsLinksToTheRunningCopy)
{
    SingleInstance first(path());
    EXPECT_FALSE(first.handOver({}, 500ms)); // nobody runs yet
    ASSERT_TRUE(first.listen());
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::handedOver, [&](const QStringList &l) { received.append(l); });

    const QStringList links{QStringLiteral("mailto:a@example.com"), QStringLiteral("quillbox://share?id=x")};
    EXPECT_TRUE(handOverFromAnotherStart(path(), links));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first(), links);
    // A start with no links only asks for the window.
    EXPECT_TRUE(handOverFromAnotherStart(path(), {}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received.last().isEmpty());
}

TEST_F(SingleInstanceTest, ACopyThatIsGoneOrDoesNotAnswerIsReplaced)
{
    // What a crashed copy leaves: a file where the socket was, nobody listening.
    QFile stale(path());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_FALSE(handOverFromAnotherStart(path(), {QStringLiteral("mailto:a@example.com")}, 500ms));

    // A copy that accepts but never answers is not waited for beyond the limit.
    QLocalServer hung;
    QLocalServer::removeServer(path());
    ASSERT_TRUE(hung.listen(path()));
    EXPECT_FALSE(handOverFromAnotherStart(path(), {}, 300ms));

    // The new start then listens in its place and answers the next one.
    SingleInstance replacement(path());
    ASSERT_TRUE(replacement.listen());
    EXPECT_TRUE(handOverFromAnotherStart(path(), {}));
}

TEST_F(SingleInstanceTest, MalformedMessagesAreDroppedAndLimitsHold)
{
    EXPECT_FALSE(SingleInstance::decodeLinks("not json"));
    EXPECT_FALSE(SingleInstance::decodeLinks(R"({"links":[1]})"));
    EXPECT_FALSE(SingleInstance::decodeLinks(R"({"other":[]})"));
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many << QStringLiteral("mailto:%1@example.com").arg(i);
    many << QString(SingleInstance::maxLinkLength + 1, QLatin1Char('x'));
    const auto decoded = SingleInstance::decodeLinks(SingleInstance::encodeLinks(many));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), SingleInstance::maxLinks);

    SingleInstance first(path());
    ASSERT_TRUE(first.listen());
    int handed = 0;
    QObject::connect(&first, &SingleInstance::handedOver, [&] { ++handed; });
    QLocalSocket garbage;
    garbage.connectToServer(path());
    ASSERT_TRUE(garbage.waitForConnected(2000));
    garbage.write("garbage\n");
    garbage.flush();
    EXPECT_TRUE(waitUntil([&] { return garbage.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(handed, 0);
}
