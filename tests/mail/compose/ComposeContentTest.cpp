// The compose model's content operations that need no server: templates and
// writing with the language model through the application's hook.

#include "StoreFixture.h"

#include "mail/compose/ComposeModel.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

namespace qb::test {
namespace {

struct EditorCalls {
    explicit EditorCalls(ComposeModel &model)
    {
        QObject::connect(&model, &ComposeModel::editorCall,
                         [this](const QString &f, const QStringList &args) { calls.append({f, args}); });
    }
    QList<std::pair<QString, QStringList>> calls;
};

Draft draftOf(QString subject, QStringList to)
{
    Draft d;
    d.accountID = QStringLiteral("a");
    d.subject = std::move(subject);
    d.to = std::move(to);
    return d;
}

TEST(ComposeContentTest, ATemplateFillsOnlyWhatIsEmptyAttachesItsFilesAndPutsItsTextFirst)
{
    const struct {
        const char *subject;
        QStringList to;
        std::optional<QStringList> recipients;
        const char *wantSubject;
        QStringList wantTo;
    } cases[] = {
        {"", {}, QStringList{"team@x.test"}, "Weekly report", {"team@x.test"}},
        {"  \t", {}, std::nullopt, "Weekly report", {}},
        {"Mine", {"bob@x.test"}, QStringList{"team@x.test"}, "Mine", {"bob@x.test"}},
        {"", {}, QStringList{}, "Weekly report", {}},
    };
    for (const auto &c : cases) {
        ComposeModel model(draftOf(QString::fromUtf8(c.subject), c.to), true, false);
        EditorCalls editor(model);
        runTask(model.applyTemplate({QStringLiteral("Weekly report"), c.recipients, QStringLiteral("<div>Hi all</div>")}, {}));
        EXPECT_EQ(model.draft().subject, QString::fromUtf8(c.wantSubject)) << c.subject;
        EXPECT_EQ(model.draft().to, c.wantTo) << c.subject;
        ASSERT_EQ(editor.calls.size(), 1);
        EXPECT_EQ(editor.calls[0].first, u"prepend");
        EXPECT_EQ(editor.calls[0].second, QStringList{QStringLiteral("<div>Hi all</div>")});
    }

    // Files are attached before the text goes in; a template without text
    // leaves the body alone, and an unreadable file says so.
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/agenda.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1. Budget\n");
    f.close();
    ComposeModel model(draftOf(QStringLiteral("Mine"), {}), true, false);
    EditorCalls editor(model);
    runTask(model.applyTemplate({QStringLiteral("Ignored"), std::nullopt, std::nullopt},
                                {file, dir.path() + QStringLiteral("/missing.pdf")}));
    ASSERT_EQ(model.draft().attachments.size(), 1);
    EXPECT_EQ(model.draft().attachments[0].filename, u"agenda.txt");
    EXPECT_EQ(model.draft().attachments[0].data, "1. Budget\n");
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->startsWith(u"Couldn't attach missing.pdf")) << model.error()->toStdString();
    EXPECT_TRUE(editor.calls.isEmpty());
}

// A stand-in for the application's drafting: records what it was asked and
// lets the test end each run.
struct FakeDrafting {
    FakeDrafting()
    {
        hook.start = [this](ComposeModel *model, const QString &instruction,
                            std::function<void(const QString &)> replaceWritten, std::function<void()> done) {
            asked.append(instruction);
            this->model = model;
            write = std::move(replaceWritten);
            finish = std::move(done);
            return true;
        };
        hook.stop = [this](ComposeModel *) { ++stops; };
    }

    ComposeModel::AIDrafting hook;
    QStringList asked;
    ComposeModel *model = nullptr;
    std::function<void(const QString &)> write;
    std::function<void()> finish;
    int stops = 0;
};

TEST(ComposeContentTest, WritingWithTheLanguageModelRunsOnceAtATimeAndAFailureKeepsTheInstruction)
{
    ComposeModel bare(draftOf(QStringLiteral("Lunch"), {}), true, false);
    EXPECT_FALSE(bare.offersAIDrafting());
    bare.setAIInstruction(QStringLiteral("say yes"));
    bare.draftWithAI(std::nullopt);   // no hook: nothing happens
    EXPECT_FALSE(bare.isDrafting());

    FakeDrafting ai;
    ComposeModel model(draftOf(QStringLiteral("Lunch"), {}), true, false, ai.hook);
    EXPECT_TRUE(model.offersAIDrafting());
    EditorCalls editor(model);
    model.setAIInstruction(QStringLiteral(" \n\t "));
    model.draftWithAI(std::nullopt);
    EXPECT_TRUE(ai.asked.isEmpty());   // blank: nothing asked

    // A written answer replaces the text above the signature and empties the box.
    MailAccount account = makeAccount("a", "me@work.test");
    account.signature = QStringLiteral("Me");
    model.setError(QStringLiteral("an older problem"));
    model.setAIInstruction(QStringLiteral("  say yes to lunch\n"));
    model.draftWithAI(account);
    EXPECT_EQ(ai.asked, QStringList{QStringLiteral("say yes to lunch")});
    EXPECT_TRUE(model.isDrafting());
    EXPECT_FALSE(model.error());   // a new draft clears the line
    model.draftWithAI(account);    // one at a time
    EXPECT_EQ(ai.asked.size(), 1);
    ai.write(QStringLiteral("Yes, gladly."));
    ai.finish();
    EXPECT_FALSE(model.isDrafting());
    EXPECT_TRUE(model.aiInstruction().isEmpty());
    ASSERT_EQ(editor.calls.size(), 1);
    EXPECT_EQ(editor.calls[0].first, u"replaceWritten");
    ASSERT_EQ(editor.calls[0].second.size(), 2);
    EXPECT_TRUE(editor.calls[0].second[0].contains(u"Yes, gladly."));
    EXPECT_TRUE(editor.calls[0].second[1].contains(u"Me"));   // the signature stays below

    // A failure keeps the instruction for another try.
    model.setAIInstruction(QStringLiteral("decline"));
    model.draftWithAI(account);
    model.setError(QStringLiteral("Couldn't draft the email: offline"));
    ai.finish();
    EXPECT_FALSE(model.isDrafting());
    EXPECT_EQ(model.aiInstruction(), u"decline");

    // Stopping leaves everything as it was, and a late answer writes nothing.
    model.draftWithAI(account);
    model.stopDrafting();
    EXPECT_EQ(ai.stops, 1);
    EXPECT_FALSE(model.isDrafting());
    ai.write(QStringLiteral("Too late"));
    ai.finish();
    EXPECT_EQ(editor.calls.size(), 1);
    EXPECT_EQ(model.aiInstruction(), u"decline");
    model.stopDrafting();   // nothing running: the hook isn't bothered
    EXPECT_EQ(ai.stops, 1);
}

} // namespace
} // namespace qb::test
