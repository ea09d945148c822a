// A file shared from the command line, as a file manager's "Open With"
// does it, opens in a new message of the running application: the share
// program writes the hand-over into temporary XDG folders and starts the
// application with the share link, which hands it to the running copy.
#include "AppTestSupport.h"
#include "mail/store/DirectoryChanges.h"

#include "app/Links.h"
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

using ShareIntoMessage = ShellTest;

TEST_F(ShareIntoMessage, AFileSharedFromTheCommandLineOpensInANewMessage)
{
    auto &d = makeDelegate();
    d.appState().mailStore().directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    struct Opened {
        Draft draft;
    };
    auto opened = std::make_shared<QList<Opened>>();
    d.appState().setInlineComposerMaker([opened](const Draft &draft, bool) {
        opened->append({draft});
        return new FakeComposer(draft);
    });
    // Not launched: the window's web views would hold the loop while they
    // start, longer than a later start waits for the running copy.
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::handedOver, &d, [&d](const QStringList &links) {
        QList<QUrl> urls;
        for (const auto &l : links)
            urls.append(QUrl(l));
        d.openURLs(urls);
    });

    const QString work = QDir(root()).filePath(QStringLiteral("Documents"));
    QDir().mkpath(work);
    QFile report(QDir(work).filePath(QStringLiteral("report.pdf")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("%PDF-1.4 the report");
    report.close();

    QProcess share;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLBOX_ROOT"), root());
    env.insert(QStringLiteral("QUILLBOX_APP"), qEnvironmentVariable("QB_APP_PROGRAM"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    share.setProcessEnvironment(env);
    share.setWorkingDirectory(work);
    share.start(qEnvironmentVariable("QB_SHARE_PROGRAM"), {QStringLiteral("--subject"), QStringLiteral("The report"),
                                                        QStringLiteral("report.pdf"), QStringLiteral("https://example.com/q3")});
    // The event loop runs meanwhile: the running copy must answer the application's start.
    ASSERT_TRUE(waitUntil([&] { return share.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !opened->isEmpty(); }, 60s)) << "no message opened";
    ASSERT_EQ(opened->size(), 1);
    const Draft &draft = opened->first().draft;
    EXPECT_EQ(draft.subject, QStringLiteral("The report"));
    EXPECT_TRUE(draft.body.startsWith(QStringLiteral("https://example.com/q3"))) << draft.body.toStdString();
    ASSERT_EQ(draft.attachments.size(), 1);
    EXPECT_EQ(draft.attachments.first().filename, QStringLiteral("report.pdf"));
    EXPECT_EQ(draft.attachments.first().data, QByteArray("%PDF-1.4 the report"));
    // The application took the hand-over and removed it.
    EXPECT_TRUE(QDir(SharedItemFolder::root()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(report.fileName())) << "the shared file itself stays where it was";
}
