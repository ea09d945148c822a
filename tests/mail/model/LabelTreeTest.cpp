/*
 * Checks how a flat list of labels with "/" in their names becomes the rows of a tree.
 * labelPathParts() cuts a name into cleaned parts, and labelTreeRows() lists each path once,
 * parents before children, with its depth and the label that belongs to it, if there is one.
 * expectRows() compares all rows in order, so the tests fix the sorting as well as the content.
 */
#include "mail/model/LabelTree.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

// Only the name matters to these tests; the id is derived from it so that it differs between
// labels.
MailLabel lab(const QString &name) { return MailLabel{QStringLiteral("id-") + name, name, MailLabel::Tint::blue}; }

struct Row {
    QString path;
    QString name;
    int depth;
    // Empty for a parent that exists only because of its children. Otherwise it is the label's
    // name as given, not the cleaned path.
    std::optional<QString> labelName;
};

void expectRows(const QList<MailLabel> &labels, const std::vector<Row> &want)
{
    const auto rows = labelTreeRows(labels);
    // Must be fatal, because the loop indexes rows up to want.size().
    ASSERT_EQ(rows.size(), qsizetype(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto &r = rows[qsizetype(i)];
        EXPECT_EQ(r.path, want[i].path) << i;
        EXPECT_EQ(r.name, want[i].name) << i;
        EXPECT_EQ(r.depth, want[i].depth) << i;
        EXPECT_EQ(r.label ? std::optional(r.label->name) : std::nullopt, want[i].labelName) << i;
    }
}

TEST(LabelTree, PathParts)
{
    EXPECT_EQ(labelPathParts(QStringLiteral(" Projects /  Alpha ")), (QStringList{"Projects", "Alpha"}));
    EXPECT_EQ(labelPathParts(QStringLiteral("a//b")), (QStringList{"a", "b"}));
    EXPECT_EQ(labelPathParts(QStringLiteral(" / /\t")), QStringList{});
    EXPECT_EQ(labelPathParts(QStringLiteral("a\u00a0/\u2003b")), (QStringList{"a", "b"}));
    // Spaces, tabs and no-break spaces are trimmed from a part, but a line break stays.
    EXPECT_EQ(labelPathParts(QStringLiteral("a\n/b")), (QStringList{"a\n", "b"}));
}

TEST(LabelTree, ParentWithoutLabelGetsARow)
{
    expectRows({lab("Projects/Alpha")}, {{"Projects", "Projects", 0, std::nullopt},
                                         {"Projects/Alpha", "Alpha", 1, QStringLiteral("Projects/Alpha")}});
}

TEST(LabelTree, OrderOfFirstMeetingAndLaterParentLabel)
{
    // "B/x" creates the row for "B" first. The label "B" comes last and fills that row without
    // moving it, so "A" still follows.
    expectRows({lab("B/x"), lab("A"), lab("B")},
               {{"B", "B", 0, QStringLiteral("B")}, {"B/x", "x", 1, QStringLiteral("B/x")}, {"A", "A", 0, QStringLiteral("A")}});
}

TEST(LabelTree, SpacesEmptyPartsCaseAndNewlines)
{
    // Same path: the first label keeps the row, the second is not shown.
    expectRows({lab(" Projects / Alpha "), lab("Projects//Alpha"), lab(" / ")},
               {{"Projects", "Projects", 0, std::nullopt},
                {"Projects/Alpha", "Alpha", 1, QStringLiteral(" Projects / Alpha ")}});
    // Paths are case-sensitive, so these are two rows.
    expectRows({lab("Work"), lab("work")}, {{"Work", "Work", 0, QStringLiteral("Work")}, {"work", "work", 0, QStringLiteral("work")}});
    expectRows({lab("a\n")}, {{"a\n", "a\n", 0, QStringLiteral("a\n")}});
}

TEST(LabelTree, DeepNestingIsDepthFirst)
{
    // "a/b/e" comes after "a/d" in the input but is listed under "a/b", next to its sibling
    // "a/b/c".
    expectRows({lab("a/b/c"), lab("a/d"), lab("a/b/e"), lab("f")},
               {{"a", "a", 0, std::nullopt},
                {"a/b", "b", 1, std::nullopt},
                {"a/b/c", "c", 2, QStringLiteral("a/b/c")},
                {"a/b/e", "e", 2, QStringLiteral("a/b/e")},
                {"a/d", "d", 1, QStringLiteral("a/d")},
                {"f", "f", 0, QStringLiteral("f")}});
}

} // namespace
} // namespace qb
