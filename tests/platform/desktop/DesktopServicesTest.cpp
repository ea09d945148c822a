// Another process's arguments from /proc, the XDG autostart entry and the
// mailto: handler in mimeapps.list.
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/MailtoHandler.h"
#include "platform/desktop/ProcessArguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb {
namespace {

QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(ProcessArguments, AnotherProcessShowsItsArgumentsAndAGoneOneNone)
{
    QProcess sleeper;
    sleeper.start("sleep", {"30", "--mcp"});
    ASSERT_TRUE(sleeper.waitForStarted());
    const auto args = processArguments(sleeper.processId());
    ASSERT_TRUE(args);
    EXPECT_TRUE(args->first().endsWith("sleep"));
    EXPECT_TRUE(args->contains("--mcp"));
    sleeper.kill();
    sleeper.waitForFinished();
    EXPECT_FALSE(processArguments(0));
    EXPECT_FALSE(processArguments(4'000'000'000LL));

    const struct {
        QByteArray block;
        QStringList args;
    } rows[] = {
        {QByteArray("quillbox\0--mcp\0", 15), {"quillbox", "--mcp"}},
        {QByteArray("a\0\0b\0", 5), {"a", "", "b"}},
        {QByteArray("a\0cut", 5), {"a", "cut"}},
        {QByteArray("x\xff\0", 3), {QString("x") + QChar(0xfffd)}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(parseCommandLine(row.block), row.args);
}

TEST(AutostartEntry, TheEntryStartsTheProgramAtLoginUnlessHiddenOrSwitchedOff)
{
    QTemporaryDir dir;
    AutostartEntry entry(dir.filePath("autostart"), "quillbox", "Quillbox", "/opt/Quill box/quillbox");
    EXPECT_FALSE(entry.isEnabled());
    ASSERT_TRUE(entry.setEnabled(true));
    EXPECT_TRUE(entry.isEnabled());
    const QByteArray text = fileText(entry.filePath());
    EXPECT_TRUE(text.contains("Exec=\"/opt/Quill box/quillbox\"\n"));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    for (const QByteArray &off : {QByteArray("Hidden=true\n"), QByteArray("X-GNOME-Autostart-enabled=false\n")}) {
        write(entry.filePath(), "[Desktop Entry]\nType=Application\nExec=quillbox\n" + off);
        EXPECT_FALSE(entry.isEnabled()) << off.constData();
    }
    ASSERT_TRUE(entry.setEnabled(false));
    EXPECT_FALSE(QFile::exists(entry.filePath()));
    EXPECT_TRUE(entry.setEnabled(false));
}

TEST(MailtoHandler, TheUsersListDecidesFirstAndBecomingTheDefaultKeepsTheRestOfIt)
{
    QTemporaryDir dir;
    const QString user = dir.filePath("config/mimeapps.list");
    const QString system = dir.filePath("data/mimeapps.list");
    MailtoHandler handler({user, system});
    EXPECT_FALSE(handler.current());
    QDir().mkpath(dir.filePath("data"));
    write(system, "[Default Applications]\nx-scheme-handler/mailto=other-mail.desktop;\n");
    EXPECT_EQ(handler.current(), "other-mail.desktop");
    EXPECT_FALSE(handler.isDefault("quillbox.desktop"));

    ASSERT_TRUE(handler.makeDefault("quillbox.desktop"));
    EXPECT_TRUE(handler.isDefault("quillbox.desktop"));

    // An existing list keeps its other lines and groups.
    write(user, "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\ntext/html=web.desktop;\n"
                "x-scheme-handler/mailto=other-mail.desktop;\n[Removed Associations]\n");
    ASSERT_TRUE(handler.makeDefault("quillbox.desktop"));
    const QByteArray text = fileText(user);
    EXPECT_EQ(text, "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\ntext/html=web.desktop;\n"
                    "x-scheme-handler/mailto=quillbox.desktop;\n[Removed Associations]\n");
    write(user, "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\ntext/html=web.desktop;\n"
                "[Removed Associations]\n");
    ASSERT_TRUE(handler.makeDefault("quillbox.desktop"));
    EXPECT_EQ(fileText(user), "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\ntext/html=web.desktop;\n"
                              "x-scheme-handler/mailto=quillbox.desktop;\n[Removed Associations]\n");
    EXPECT_TRUE(handler.isDefault("quillbox.desktop"));
}

} // namespace
} // namespace qb
