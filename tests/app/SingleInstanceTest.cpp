// One interactive copy over one data folder: a later start hands its links
// over, and never runs beside a copy that holds the folder, answering or not.
#include "AppTestSupport.h"

#include "app/AppMain.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

using Start = SingleInstance::Start;

class SingleInstanceTest : public TempPathsTest {
protected:
    QString path() const { return QDir(root()).filePath(QStringLiteral("instance")); }
    QString lock() const { return QDir(root()).filePath(QStringLiteral("instance.lock")); }
};

struct Later {
    Start start = Start::first;
    bool listened = false;
};

// A start in a thread of its own, as a second process would be, while this
// thread's events run (`during` is asked each turn).
Later startFromAnotherProcess(const QString &path, const QString &lock, const QStringList &links,
                              std::chrono::milliseconds limit = 2000ms, const std::function<void()> &during = {})
{
    Later later;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleInstance instance(path, lock);
        later.start = instance.start(links, limit);
        later.listened = instance.isListening();
    }));
    thread->start();
    while (!thread->isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (during)
            during();
    }
    thread->wait();
    return later;
}

} // namespace

TEST_F(SingleInstanceTest, ALaterStartHandsItsLinksToTheRunningCopy)
{
    SingleInstance first(path(), lock());
    EXPECT_EQ(first.start({}, 500ms), Start::first); // nobody runs yet
    EXPECT_TRUE(first.isListening());
    EXPECT_TRUE(first.holdsLock());
    EXPECT_EQ(first.holder(), QCoreApplication::applicationPid());
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::handedOver, [&](const QStringList &l) { received.append(l); });

    const QStringList links{QStringLiteral("mailto:a@example.com"), QStringLiteral("quillbox://share?id=x")};
    EXPECT_EQ(startFromAnotherProcess(path(), lock(), links).start, Start::handedOver);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first(), links);
    // A start with no links only asks for the window.
    EXPECT_EQ(startFromAnotherProcess(path(), lock(), {}).start, Start::handedOver);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received.last().isEmpty());
}

TEST_F(SingleInstanceTest, ASocketNobodyHoldsTheFolderForIsReplaced)
{
    // What a crashed copy leaves: a file where the socket was, the lock free.
    QFile stale(path());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    const Later afterCrash = startFromAnotherProcess(path(), lock(), {QStringLiteral("mailto:a@example.com")}, 500ms);
    EXPECT_EQ(afterCrash.start, Start::first);
    EXPECT_TRUE(afterCrash.listened);

    // Something listening there without the lock is not a copy over this
    // folder: the start takes its place at once.
    QLocalServer stranger;
    QLocalServer::removeServer(path());
    ASSERT_TRUE(stranger.listen(path()));
    SingleInstance replacement(path(), lock());
    EXPECT_EQ(replacement.start({}, 300ms), Start::first);
    EXPECT_TRUE(replacement.isListening());
    EXPECT_EQ(startFromAnotherProcess(path(), lock(), {}).start, Start::handedOver);
}

TEST_F(SingleInstanceTest, ACopyThatDoesNotAnswerIsNeverRunBesideAndStaysReachable)
{
    SingleInstance first(path(), lock());
    ASSERT_EQ(first.start({}, 500ms), Start::first);
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::handedOver, [&](const QStringList &l) { received.append(l); });

    // This thread is busy in the second start, so the first can't answer.
    SingleInstance second(path(), lock());
    EXPECT_EQ(second.start({QStringLiteral("mailto:second@example.com")}, 300ms), Start::notAnswering);
    EXPECT_FALSE(second.holdsLock());
    EXPECT_FALSE(second.isListening());
    // Its socket is still the first's: a third start reaches it.
    EXPECT_TRUE(QFile::exists(path()));
    const QStringList third{QStringLiteral("mailto:third@example.com")};
    EXPECT_EQ(startFromAnotherProcess(path(), lock(), third).start, Start::handedOver);
    ASSERT_TRUE(waitUntil([&] { return received.contains(third); }));
    EXPECT_TRUE(first.holdsLock());
}

TEST_F(SingleInstanceTest, AStartWaitsForACopyThatIsQuittingAndRunsAfterIt)
{
    auto first = std::make_unique<SingleInstance>(path(), lock());
    ASSERT_EQ(first->start({}, 500ms), Start::first);
    int asked = 0;
    first->setAnswering([&] {
        ++asked;
        return false;
    });
    int handed = 0;
    QObject::connect(first.get(), &SingleInstance::handedOver, [&] { ++handed; });
    // The first ends once it has turned the start away.
    const Later later = startFromAnotherProcess(path(), lock(), {}, 10s, [&] {
        if (asked > 0)
            first.reset();
    });
    EXPECT_EQ(later.start, Start::first);
    EXPECT_TRUE(later.listened);
    EXPECT_EQ(handed, 0);
}

TEST_F(SingleInstanceTest, AnApplicationStartBesideACopyThatDoesNotAnswerRunsNothing)
{
    // The copy that runs, over the same data folder (the default paths).
    SingleInstance running;
    ASSERT_EQ(running.start({}, 500ms), Start::first);
    QStringList said;
    bool ran = false;
    OtherCopy other;
    other.notAnswering = [&](const QString &text, const QString &) { said.append(text); };
    other.answerLimit = 300ms;
    const int code = runApplicationIn(*qobject_cast<QApplication *>(QCoreApplication::instance()),
                                      [&](AppDelegate &) {
                                          ran = true;
                                          QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
                                      },
                                      other);
    EXPECT_FALSE(ran);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(said, QStringList{QStringLiteral("Quillbox is already open but not answering")});
    EXPECT_TRUE(running.holdsLock());
    EXPECT_EQ(startFromAnotherProcess(running.socketPath(), running.lockPath(), {}).start, Start::handedOver);
}

TEST_F(SingleInstanceTest, TheApplicationLeavesLaterStartsUnansweredOnceItIsQuitting)
{
    bool quitting = false;
    Later later;
    const int code = runApplicationIn(*qobject_cast<QApplication *>(QCoreApplication::instance()), [&](AppDelegate &d) {
        d.setExit([] {}); // it stays, quitting
        // After the launch, which is queued next.
        QTimer::singleShot(0, &d, [&] {
            QTimer::singleShot(0, &d, [&] {
                d.requestQuit();
                quitting = d.isQuitting();
                later = startFromAnotherProcess({}, {}, {}, 1s);
                QCoreApplication::quit();
            });
        });
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(quitting);
    EXPECT_EQ(later.start, Start::notAnswering);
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

    SingleInstance first(path(), lock());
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
