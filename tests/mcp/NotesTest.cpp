// Note requests carried out on notes.json: text added at the end of a note or
// a new note made, every other note and field kept, styles kept only while
// they still fit the text, and a file that cannot be read left alone.
#include "mcp/MCPFolder.h"
#include "mcp/MCPNotes.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qb::test {
namespace {

class MCPNotesTest : public TempPathsTest {
protected:
    QString path() const { return MCPFolder::dataRoot() + "/notes.json"; }
    void put(const QJsonArray &notes)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(notes).toJson());
    }
    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonArray notes() const { return QJsonDocument::fromJson(bytes()).array(); }
    static QJsonObject note(const QString &id, const QString &text, std::optional<quint32> hash = {})
    {
        QJsonObject o{{"id", id}, {"text", text}, {"createdAt", 10.5}, {"updatedAt", 20.25}, {"pinned", true}};
        if (hash) {
            o["styles"] = QJsonArray{QJsonObject{{"location", 0}, {"length", 3}, {"bold", true}}};
            o["stylesTextHash"] = double(*hash);
        }
        return o;
    }
};

TEST_F(MCPNotesTest, AddingKeepsEveryOtherNoteAndStylesOnlyWhileTheyFit)
{
    EXPECT_EQ(MCPNotes::textHash(""), 2166136261u);
    EXPECT_EQ(MCPNotes::textHash("a"), 0xe40c292cu);
    struct Case {
        const char *why;
        QString old;
        bool styled;      // styles made for the old text
        QString text;     // what comes out
        bool keepsStyles;
    } cases[] = {
        {"only line breaks", "\n\r\n", false, "milk", false},
        {"two trailing breaks", "Shopping\n\n", false, "Shopping\nmilk", false},
        {"styles made for the old text", "Plan", true, "Plan\nmilk", true},
        {"styles made for another text", "Plan!", false, "Plan!\nmilk", false},
    };
    for (const auto &c : cases) {
        const auto stale = MCPNotes::textHash(c.old + "x");
        put({note("n0", "Other"), note("n1", c.old, c.styled ? MCPNotes::textHash(c.old) : stale)});
        const auto detail = MCPNotes::write(MCPNoteWrite{QString("n1"), "milk"}, Date(100));
        EXPECT_EQ(detail, QString::fromUtf8("Added to the note “") + MCPNotes::title(c.text) + QString::fromUtf8("”."))
            << c.why;
        const auto after = notes();
        ASSERT_EQ(after.size(), 2) << c.why;
        EXPECT_EQ(after[0].toObject(), note("n0", "Other")) << c.why;
        const auto changed = after[1].toObject();
        EXPECT_EQ(changed["text"].toString(), c.text) << c.why;
        EXPECT_EQ(changed["updatedAt"].toDouble(), 100.0) << c.why;
        EXPECT_EQ(changed["createdAt"].toDouble(), 10.5) << c.why;
        EXPECT_TRUE(changed["pinned"].toBool()) << c.why << ": a field this version does not know is kept";
        EXPECT_EQ(changed.contains("styles"), c.keepsStyles) << c.why;
        if (c.keepsStyles)
            EXPECT_EQ(quint32(changed["stylesTextHash"].toDouble()), MCPNotes::textHash(c.text)) << c.why;
        else
            EXPECT_FALSE(changed.contains("stylesTextHash")) << c.why;
    }
}

TEST_F(MCPNotesTest, NewNotesGetALowerCaseIdAndBadFilesAreLeftAlone)
{
    // No file yet: the first note makes it.
    const auto made = MCPNotes::write(MCPNoteWrite{std::nullopt, QString::fromUtf8("☐ milk\n☐ bread")}, Date(50));
    const QRegularExpression shape(QString::fromUtf8("^Made the note “milk” \\(note_id: ([0-9a-f-]{36})\\)\\.$"));
    const auto m = shape.match(made);
    ASSERT_TRUE(m.hasMatch()) << made.toStdString();
    const auto list = notes();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().keys(), (QStringList{"createdAt", "id", "text", "updatedAt"}));
    EXPECT_EQ(list[0].toObject()["id"].toString(), m.captured(1));
    // The server reads what was written.
    EXPECT_EQ(MCPNotes::write(MCPNoteWrite{m.captured(1), "eggs"}), QString::fromUtf8("Added to the note “milk”."));

    struct Case {
        const char *why;
        QByteArray file;
        std::optional<QString> id;
        QString error;
    } cases[] = {
        {"a gone note", QJsonDocument(QJsonArray{note("n1", "x")}).toJson(), QString("N1"), "That note is gone."},
        {"not JSON", "[{\"id\": \"n1\", ", std::nullopt,
         "Quillbox couldn't read its notes, so it left them as they are."},
        {"not a list", "{\"id\": \"n1\"}", std::nullopt, "Quillbox couldn't read its notes, so it left them as they are."},
    };
    for (const auto &c : cases) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        try {
            MCPNotes::write(MCPNoteWrite{c.id, "more"});
            ADD_FAILURE() << c.why;
        } catch (const Error &e) {
            EXPECT_EQ(e.userMessage(), c.error) << c.why;
        }
        EXPECT_EQ(bytes(), c.file) << c.why;
    }
    EXPECT_EQ(MCPNotes::title("\n\n  Hello  \nworld"), "Hello");
    EXPECT_EQ(MCPNotes::title(" \n"), "New Note");
}

} // namespace
} // namespace qb::test
