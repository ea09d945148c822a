/*
 * Checks a note's derived title and preview, the hash that ties its styles to its text, its JSON
 * form, its search order and its checklist test. The style tests share one path: setCurrentStyles
 * stores the list together with a hash of the text, and currentStyles hands the list back while
 * the text still hashes to that value. The helpers above the tests build a note from a text and a
 * time, and compute the hash a second way for comparison.
 */
#include "organizer/Note.h"

#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// The id comes from the time, so two notes made with the same time share it: 3 gives "n3".
Note noteWith(const QString &text, double updated = 0)
{
    Note n;
    n.id = QStringLiteral("n") + QString::number(updated);
    n.text = text;
    n.updatedAt = Date(updated);
    return n;
}

// A separate FNV-1a, 32 bits wide, to hold Note::textHash against. The multiplication wraps modulo
// 2^32 by design.
quint32 fnvOfUtf8(const QString &text)
{
    quint32 h = 2166136261u;
    for (const char b : text.toUtf8()) {
        // Without the uchar step a byte such as 0xC3 would widen as a negative char where char is
        // signed, and set the upper 24 bits too.
        h ^= quint32(uchar(b));
        h *= 16777619u;
    }
    return h;
}

} // namespace

TEST(Note, TitleAndPreviewComeFromTheNonBlankLines)
{
    struct Case {
        QString text, title, preview;
    };
    // A lone "☑" is a non-blank line, so it is the title line, and losing its mark leaves an empty
    // title instead of "New Note". The preview keeps its marks and joins the remaining non-blank
    // lines with one space; U+2028 ends a line just as CR LF does.
    const QList<Case> cases{
        {"", "New Note", ""},
        {"  \n\n\t \n", "New Note", ""},
        {"\n\n  Shopping  \n☐ milk\n\n☑ bread", "Shopping", "☐ milk ☑ bread"},
        {"☐ Call the office\nthen lunch", "Call the office", "then lunch"},
        {"  ☐ x", "x", ""},
        {"☑", "", ""},
        {"one\r\ntwo\u2028three", "one", "two three"},
        {"\u00a0spaced\u3000\nnext", "spaced", "next"},
    };
    for (const auto &c : cases) {
        const Note n = noteWith(c.text);
        EXPECT_EQ(n.title(), c.title) << c.text.toStdString();
        EXPECT_EQ(n.preview(), c.preview) << c.text.toStdString();
    }
}

TEST(Note, TextHashIsFnv1aOfTheUtf8Bytes)
{
    // With no bytes to mix in, the hash is still the FNV start value, not zero.
    EXPECT_EQ(Note::textHash(QString()), 2166136261u);
    for (const QString &t : {QStringLiteral("a"), QStringLiteral("Café ☐ milk"), QStringLiteral("emoji \U0001F600 end"),
                             QString(3000, QChar(0x4E2D))})
        EXPECT_EQ(Note::textHash(t), fnvOfUtf8(t)) << t.left(20).toStdString();
}

TEST(Note, StylesApplyOnlyToTheTextTheyWereStoredFor)
{
    Note n = noteWith("Plan\nMore");
    const QList<NoteStyle> styles{NoteStyle{0, 4, true, std::nullopt, std::nullopt, 1}};
    n.setCurrentStyles(styles);
    EXPECT_EQ(n.currentStyles(), styles);
    EXPECT_EQ(n.stylesTextHash, Note::textHash(n.text));

    Note changed = n;
    // The same length, and the change lies outside the styled "Plan": the hash covers the whole
    // text, so the styles go all the same.
    changed.text = "Plan\nMorf";
    EXPECT_TRUE(changed.currentStyles().isEmpty()) << "one changed character";
    // A writer that keeps them reads them first and stores them again.
    Note appended = n;
    // Read before the text grows: after the append the stored hash no longer fits, and
    // currentStyles would return an empty list to store.
    const auto kept = appended.currentStyles();
    appended.text += "\n☐ milk";
    appended.setCurrentStyles(kept);
    EXPECT_EQ(appended.currentStyles(), styles);

    Note hashless = n;
    hashless.stylesTextHash.reset();
    EXPECT_TRUE(hashless.currentStyles().isEmpty());

    // An empty list resets the styles and their hash together, so neither key reaches the JSON.
    n.setCurrentStyles({});
    EXPECT_FALSE(n.styles.has_value());
    EXPECT_FALSE(n.stylesTextHash.has_value());
    const QJsonObject o = n.toJson();
    EXPECT_FALSE(o.contains("styles"));
    EXPECT_FALSE(o.contains("stylesTextHash"));
    EXPECT_FALSE(Note::fromJson(o).styles.has_value()) << "absent, not an empty list";
}

// The text's hash is kept with the note between looks; every way of
// writing the text afterwards must still be seen.
TEST(Note, StylesFollowTextWrittenInPlaceAfterTheyWereChecked)
{
    const QList<NoteStyle> styles{NoteStyle{0, 4, true, std::nullopt, std::nullopt, 1}};
    Note n = noteWith("Plan\nMore");
    n.setCurrentStyles(styles);
    // Each write runs on a copy that has already been asked for its styles, so a hash remembered
    // from that look would be out of date. The second case has equal characters in a new string
    // and must still match: contents decide, not the string object.
    const struct {
        const char *what;
        std::function<void(Note &)> write;
        bool current;
    } cases[] = {
        {"a copy", [](Note &) {}, true},
        {"the same characters in another string", [](Note &c) { c.text = QString::fromUtf8("Plan\nMore"); }, true},
        {"a character appended in place", [](Note &c) { c.text.append(QLatin1Char('!')); }, false},
        {"a character changed in place", [](Note &c) { c.text[0] = QLatin1Char('F'); }, false},
        {"chopped in place", [](Note &c) { c.text.chop(1); }, false},
        {"cleared", [](Note &c) { c.text.clear(); }, false},
    };
    for (const auto &c : cases) {
        Note copy = n;
        EXPECT_EQ(copy.currentStyles(), styles) << c.what;
        c.write(copy);
        EXPECT_EQ(copy.currentStyles().isEmpty(), !c.current) << c.what;
        EXPECT_EQ(n.currentStyles(), styles) << c.what << ": the original";
    }
    // Written in place in the note itself, after a look.
    EXPECT_EQ(n.currentStyles(), styles);
    // Index 5 is the "M" after "Plan" and the break. Putting it back brings the styles back, so a
    // failed look must not discard the stored list.
    n.text[5] = QLatin1Char('m');
    EXPECT_TRUE(n.currentStyles().isEmpty());
    n.text[5] = QLatin1Char('M');
    EXPECT_EQ(n.currentStyles(), styles);
    // The kept hash is no part of what a note is.
    Note other = noteWith("Plan\nMore");
    other.setCurrentStyles(styles);
    other.updatedAt = n.updatedAt;
    other.createdAt = n.createdAt;
    other.id = n.id;
    (void)other.currentStyles();
    // One note has been looked at more often and edited in between; equality must not depend on
    // that.
    EXPECT_EQ(other, n);
}

TEST(Note, JsonRoundTripsDatesAndLeavesAbsentFieldsOut)
{
    Note n = noteWith("x");
    n.createdAt = Date(123456789.123456789);
    n.updatedAt = Date(-0.5);
    n.styles = QList<NoteStyle>{NoteStyle{-3, 99, std::nullopt, false, true, 7}};
    // Above 2147483647, so a hash read back as a signed 32-bit number would not survive the round
    // trip.
    n.stylesTextHash = 4000000000u;
    const QByteArray bytes = QJsonDocument(n.toJson()).toJson();
    const Note back = Note::fromJson(QJsonDocument::fromJson(bytes).object());
    EXPECT_EQ(back, n) << "bit for bit, odd styles kept as they are";
    const QJsonObject style = n.toJson()["styles"].toArray().first().toObject();
    // The unset flag has no key, while italic, set to false, is written: unset and false stay
    // different.
    EXPECT_EQ(style.keys(), (QStringList{"heading", "italic", "length", "location", "underline"}));

    for (const char *missing : {"id", "text", "createdAt", "updatedAt"}) {
        QJsonObject o = n.toJson();
        o.remove(QLatin1String(missing));
        EXPECT_THROW(Note::fromJson(o), DecodingError) << missing;
    }
    QJsonObject wrongType = n.toJson();
    wrongType["text"] = 5;
    EXPECT_THROW(Note::fromJson(wrongType), DecodingError);
}

TEST(Note, SearchOrdersNewestFirstAndMatchesWithoutCaseOrAccents)
{
    const QList<Note> notes{noteWith("Café au lait", 1), noteWith("tea", 3), noteWith("CAFE menu", 2),
                            noteWith("same time a", 3)};
    auto ids = [](const QList<Note> &list) {
        QStringList out;
        for (const auto &n : list)
            out << n.text;
        return out;
    };
    // A blank query lists all notes. Both notes of time 3 come first, in the order they were
    // given.
    EXPECT_EQ(ids(Note::search(notes, "   ")), (QStringList{"tea", "same time a", "CAFE menu", "Café au lait"}))
        << "stable among equal times";
    EXPECT_EQ(ids(Note::search(notes, " cafe ")), (QStringList{"CAFE menu", "Café au lait"}));
    EXPECT_TRUE(Note::search(notes, "budget").isEmpty());
}

TEST(Note, ChecklistLinesMayBeIndented)
{
    // Spaces and tabs may stand before the mark, but a no-break space may not, although title()
    // trims one.
    for (const auto &[line, is] : {std::pair{"☐ milk", true}, {"☑", true}, {"  \t☐ x", true}, {"x ☐", false},
                                   {"", false}, {"   ", false}, {"\u00a0☐ x", false}})
        EXPECT_EQ(Note::isChecklistLine(QString::fromUtf8(line)), is) << line;
}
