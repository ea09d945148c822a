// The desktop notes' board: what it reads back, and that one bad record or
// a record that can't be written never costs the others.
#include "notch/DesktopNoteBoard.h"
#include "platform/base/Json.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace qb {
namespace {

// Each test gets its own directory and so an empty store. The directory is declared before the
// defaults, whose path is built from it.
class DesktopNoteBoardTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};

    // A note made with a note ID gets an empty account, any other gets "acc". The date and
    // position have fractions, so a round trip that cut them to whole numbers would show.
    DesktopNote note(const QString &messageID, std::optional<QString> noteID = std::nullopt)
    {
        DesktopNote n;
        n.id = QUuid::createUuid();
        n.messageID = messageID;
        n.accountID = noteID ? "" : "acc";
        n.from = {"Ann", "ann@example.com"};
        n.subject = "Lunch";
        n.preview = "See you";
        n.date = Date(100.5);
        n.topLeft = {12.5, 300};
        n.noteID = noteID;
        return n;
    }
    // Dereferences the stored value unchecked, so something must have been saved under the key
    // first.
    QJsonArray stored() const { return QJsonDocument::fromJson(*defaults.data(DesktopNoteBoard::key)).array(); }
    void store(const QJsonArray &array) { defaults.set(DesktopNoteBoard::key, QJsonDocument(array).toJson()); }
};

TEST_F(DesktopNoteBoardTest, RecordsGoAndComeBackWithTheirOptionalKeysLeftOut)
{
    {
        // Building a board over an empty store must not write anything; the key appears with the
        // first save.
        DesktopNoteBoard board(defaults);
        EXPECT_TRUE(board.notes.isEmpty());
        EXPECT_FALSE(defaults.contains(DesktopNoteBoard::key));
        DesktopNote first = note("m1");
        DesktopNote second = note("", QString("n1"));
        second.headerID = "<a@b>";
        second.appearance = DesktopNote::Appearance::dark;
        board.notes << first << second;
        ASSERT_TRUE(board.save());
    }
    const QJsonArray array = stored();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject o = array.at(0).toObject();
    for (const char *key : {"headerID", "appearance", "noteID"})
        EXPECT_FALSE(o.contains(key)) << key;
    // QUuid writes its hex digits in lower case, so equality with the upper-cased text shows that
    // the record converts them.
    EXPECT_EQ(o.value("id").toString(), o.value("id").toString().toUpper());
    EXPECT_EQ(o.value("topLeft").toArray(), (QJsonArray{12.5, 300}));
    EXPECT_EQ(array.at(1).toObject().value("appearance").toString(), "dark");

    DesktopNoteBoard again(defaults);
    ASSERT_EQ(again.notes.size(), 2);
    EXPECT_FALSE(again.notes.at(0).headerID);
    EXPECT_FALSE(again.notes.at(0).appearance);
    EXPECT_EQ(again.notes.at(1).headerID, "<a@b>");
    EXPECT_EQ(again.notes.at(1).date, Date(100.5));

    // Finding: never a note record for a message, the older of two.
    DesktopNote twin = note("m1");
    // The twin is added in memory and not yet saved. It shares "m1" with the first note, which
    // must still win. The empty message ID finds nothing, although the second note carries exactly
    // that.
    again.notes << twin;
    EXPECT_EQ(again.pinnedMessage("m1")->id, again.notes.at(0).id);
    EXPECT_FALSE(again.pinnedMessage(""));
    EXPECT_EQ(again.pinnedNote("n1")->id, again.notes.at(1).id);
    EXPECT_FALSE(again.pinnedNote("n2"));

    // Removing an id nobody has still writes.
    again.remove(QUuid::createUuid());
    // The store held two records; this write also carries the unsaved twin, which makes three.
    EXPECT_EQ(stored().size(), 3);
    again.remove(twin.id);
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(DesktopNoteBoardTest, OneBadElementCostsOnlyItselfAndIsKeptForTheNextSave)
{
    DesktopNote good = note("m1");
    QJsonObject system = note("m2").toJson();
    system.insert("appearance", "system");
    system.insert("extra", 1);
    QJsonObject noSubject = note("m3").toJson();
    noSubject.remove("subject");
    QJsonObject badUUID = note("m4").toJson();
    badUUID.insert("id", "not-a-uuid");
    // Two of the five elements can be read, and the bad ones stand between and after them, so
    // reading must go on past a failure. An unknown key such as "extra" is no reason to reject a
    // record.
    store({good.toJson(), noSubject, system, badUUID, QJsonValue("junk")});

    DesktopNoteBoard board(defaults);
    ASSERT_EQ(board.notes.size(), 2);
    EXPECT_EQ(board.notes.at(0), good);
    EXPECT_EQ(board.notes.at(1).appearance, DesktopNote::Appearance::system);
    EXPECT_EQ(board.unreadableCount(), 3);

    board.notes << note("m5");
    ASSERT_TRUE(board.save());
    const QJsonArray array = stored();
    // Three notes, the new one included, plus the three unreadable elements kept from loading.
    ASSERT_EQ(array.size(), 6);
    EXPECT_FALSE(array.at(1).toObject().contains("extra"));
    EXPECT_TRUE(array.contains(noSubject));
    EXPECT_TRUE(array.contains(badUUID));
}

TEST_F(DesktopNoteBoardTest, ARecordThatCantBeWrittenLeavesTheStoredNotesAlone)
{
    DesktopNoteBoard board(defaults);
    board.notes << note("m1");
    ASSERT_TRUE(board.save());
    const QByteArray before = *defaults.data(DesktopNoteBoard::key);
    DesktopNote broken = note("m2");
    // JSON has no way to write NaN, so this record can't be stored. The save must fail as a whole
    // and leave the earlier bytes, with "m1" in them, exactly as they were.
    broken.topLeft = {std::numeric_limits<double>::quiet_NaN(), 0};
    board.notes << broken;
    EXPECT_FALSE(board.save());
    ASSERT_TRUE(defaults.contains(DesktopNoteBoard::key));
    EXPECT_EQ(*defaults.data(DesktopNoteBoard::key), before);

    // Not JSON at all: empty, and the stored value stays until a save.
    defaults.set(DesktopNoteBoard::key, QByteArray("{oops"));
    DesktopNoteBoard unreadable(defaults);
    EXPECT_TRUE(unreadable.notes.isEmpty());
    EXPECT_EQ(*defaults.data(DesktopNoteBoard::key), "{oops");
}

} // namespace
} // namespace qb
