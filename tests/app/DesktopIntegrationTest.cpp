// The login item as an XDG autostart entry and the mailto: handler in the
// user's mimeapps.list, in the program's own (moved) folders.
#include "app/DesktopIntegration.h"
#include "platform/base/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

class DesktopIntegrationTest : public TempPathsTest {
protected:
    // Goes up one folder from the one holding the defaults file: for a file at
    // config/program/settings this gives config, where mimeapps.list is expected.
    QString config() const
    {
        QDir d = QFileInfo(AppPaths::userDefaultsFile()).dir();
        d.cdUp();
        return d.path();
    }
    // A file that can't be opened reads as empty, so a check that it contains something fails with
    // a normal message.
    static QByteArray text(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns void because ASSERT_TRUE returns from the function it stands in. The missing parent
    // folders are made first, and an existing file is replaced whole.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString id = "app.quillbox.Quillbox";
};

TEST_F(DesktopIntegrationTest, TheLoginItemStartsTheProgramUnlessHiddenOrSwitchedOff)
{
    EXPECT_FALSE(LoginItem::isEnabled(id));
    // The path has a space in it, so the entry starts the right program only if the Exec value is
    // quoted.
    LoginItem::setEnabled(id, true, "/opt/Quill box/quillbox");
    EXPECT_TRUE(LoginItem::isEnabled(id));
    EXPECT_TRUE(text(LoginItem::entryPath(id)).contains("Exec=\"/opt/Quill box/quillbox\"\n"));
    // Either key alone must switch the item off. The entry exists in both rounds, so isEnabled has
    // to read its contents and not just find the file.
    for (const QByteArray &off : {QByteArray("Hidden=true\n"), QByteArray("X-GNOME-Autostart-enabled=false\n")}) {
        write(LoginItem::entryPath(id), "[Desktop Entry]\nType=Application\nExec=quillbox\n" + off);
        EXPECT_FALSE(LoginItem::isEnabled(id)) << off.constData();
    }
    // The last round left an entry behind, so this shows that switching off deletes the file. No
    // program path is needed for that.
    LoginItem::setEnabled(id, false, {});
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath(id)));
}

TEST_F(DesktopIntegrationTest, BecomingTheMailtoHandlerKeepsTheRestOfTheUsersList)
{
    const QString list = QDir(config()).filePath("mimeapps.list");
    EXPECT_FALSE(DefaultMailApp::isDefault(id));
    // The mailto line stands between other associations, in the middle of three groups, so a
    // careless rewrite would lose something before or after it.
    write(list, "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\ntext/html=web.desktop;\n"
                "x-scheme-handler/mailto=other-mail.desktop;\n[Removed Associations]\nimage/png=viewer.desktop;\n");
    EXPECT_FALSE(DefaultMailApp::isDefault(id));
    DefaultMailApp::makeDefault(id);
    EXPECT_TRUE(DefaultMailApp::isDefault(id));
    const QByteArray after = text(list);
    for (const char *kept : {"text/plain=editor.desktop;", "text/html=web.desktop;", "image/png=viewer.desktop;",
                             "[Removed Associations]"})
        EXPECT_TRUE(after.contains(kept)) << kept;
    EXPECT_FALSE(after.contains("other-mail.desktop"));
    // The old handler's line is replaced, not joined by a second one for the same key.
    EXPECT_EQ(after.count("x-scheme-handler/mailto="), 1);

    // No list yet: one is made.
    QFile::remove(list);
    DefaultMailApp::makeDefault(id);
    EXPECT_TRUE(DefaultMailApp::isDefault(id));
}

} // namespace
} // namespace qb::test
