/*
 * Checks how the command line picks what the program runs as, and how addresses on the program's
 * site are put together. The first test feeds a table of argument lists to launchMode() with a
 * fixed working folder and compares the mode and the PDF path. The second asks siteURL() for
 * addresses with and without a host. Neither needs a running application.
 */
#include "app/AppConfig.h"
#include "app/LaunchMode.h"

#include <gtest/gtest.h>

using namespace qb;
using Mode = LaunchChoice::Mode;

namespace {

// `pdf` is the full path expected in pdfText mode and empty in the others.
struct Case {
    QStringList arguments;
    Mode mode;
    QString pdf;
};

} // namespace

TEST(LaunchMode, ArgumentsChooseOneModeInTheirOrder)
{
    // Relative paths are resolved against this folder: "a.pdf" becomes /home/u/a.pdf, while
    // /tmp/b.pdf stays as it is.
    const QString dir = QStringLiteral("/home/u");
    const QList<Case> cases{
        {{"quillbox"}, Mode::application, {}},
        {{"quillbox", "--pdf-text", "a.pdf", "--mcp"}, Mode::pdfText, "/home/u/a.pdf"},
        {{"quillbox", "--mcp", "--pdf-text", "/tmp/b.pdf"}, Mode::pdfText, "/tmp/b.pdf"},
        // The argument after --pdf-text is a path whatever it says.
        {{"quillbox", "--pdf-text", "--mcp"}, Mode::pdfText, "/home/u/--mcp"},
        {{"quillbox", "-style", "fusion", "--mcp"}, Mode::mcp, {}},
        // A trailing --pdf-text is ignored, and no later one is looked for.
        {{"quillbox", "--mcp", "--pdf-text"}, Mode::mcp, {}},
        {{"quillbox", "--pdf-text"}, Mode::application, {}},
        {{"quillbox", "--MCP"}, Mode::application, {}},
        {{"quillbox", "-mcp"}, Mode::application, {}},
        {{"quillbox", "---mcp"}, Mode::application, {}},
        {{"quillbox", "mailto:a@example.com"}, Mode::application, {}},
    };
    for (const auto &c : cases) {
        const auto choice = launchMode(c.arguments, dir);
        // The arguments are printed with a failure, since the loop's line number is the same for
        // every row.
        EXPECT_EQ(choice.mode, c.mode) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(choice.pdfPath, c.pdf) << c.arguments.join(' ').toStdString();
    }
}

TEST(AppConfig, SiteAddressesNeedASiteHostAndNeverDoubleTheSlash)
{
    AppConfig config;
    // A fresh configuration has no host, so there is no address at all, not one with an empty
    // host.
    EXPECT_FALSE(config.siteURL(QStringLiteral("api/status")));
    config.siteHost = QStringLiteral("quillbox.example");
    EXPECT_EQ(config.siteURL(QStringLiteral("api/status"))->toString(), QStringLiteral("https://quillbox.example/api/status"));
    // A path gives the same kind of address with or without a leading slash.
    EXPECT_EQ(config.siteURL(QStringLiteral("/api/sync"))->toString(), QStringLiteral("https://quillbox.example/api/sync"));
}
