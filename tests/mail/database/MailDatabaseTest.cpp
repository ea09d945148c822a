/*
 * Drives the SQLite wrapper MailDatabase against real database files below a temporary root,
 * checking what lands on disk, what comes back and what failures say. Tests open a connection on a
 * path from the fixture, send SQL through execute, run, query or prepare, and compare rows read by
 * a callback with expected values. Failures are checked either by exception type or by their text,
 * which failureOf extracts. Prepared statements follow a cycle of bind, step and reset, which
 * matters when one statement is used for several rows.
 */
#include "mail/database/MailDatabase.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <tuple>
#include <vector>

#include <sys/stat.h>

using namespace qb;
using Value = MailDatabase::Value;

namespace {

class MailDatabaseTest : public test::TempPathsTest {
protected:
    // The default name lies two folders deep, and nothing here creates them first, so opening it
    // also depends on the constructor making the missing parents.
    QString path(const QString &name = QStringLiteral("sub/dir/test.sqlite")) const { return root() + QLatin1Char('/') + name; }
};

// Turns a thrown Failure into its text, so a test can compare the wording. Other exception types
// pass through and fail the test; a call that doesn't throw yields a marker string rather than an
// empty one.
std::string failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const MailDatabase::Failure &e) {
        return e.description().toStdString();
    }
    return "<no failure>";
}

} // namespace

TEST_F(MailDatabaseTest, OpensReadWriteCreatingFolderAndFileInWalMode)
{
    MailDatabase db(path(), false);
    EXPECT_TRUE(QFile::exists(path()));
    auto mode = db.query(QStringLiteral("PRAGMA journal_mode"), {}, [](const auto &s) { return s.text(0); });
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0], QStringLiteral("wal"));
    // SQLite normally leaves foreign key enforcement off for a new connection, so a 1 here means
    // that opening the database switched it on.
    auto fk = db.query(QStringLiteral("PRAGMA foreign_keys"), {}, [](const auto &s) { return s.integer(0); });
    EXPECT_EQ(fk.at(0), 1);
}

TEST_F(MailDatabaseTest, TheDatabaseAndItsSideFilesAreTheUsersAlone)
{
    // Gives just the permission bits, or -1 when stat fails, so a missing file can't pass for one
    // with the right mode.
    const auto mode = [](const QString &p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // Under this mask new files would ordinarily come out as 0644 and folders as 0755, so the
    // tight modes expected below can't be owed to the environment. The mask belongs to the whole
    // process, hence the saved value.
    const mode_t was = ::umask(022);
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "left loose by an earlier version" : "made now");
        const QString p = path(earlier ? QStringLiteral("old/mail.sqlite") : QStringLiteral("new/mail.sqlite"));
        const QString folder = QFileInfo(p).absolutePath();
        if (earlier) {
            // The connection is a temporary, closed at the end of this statement. SQLite usually
            // deletes the -wal and -shm files when the last connection closes.
            MailDatabase(p, false).execute(QStringLiteral("CREATE TABLE t(x)"));
            for (const auto &f : {p, p + QStringLiteral("-wal"), p + QStringLiteral("-shm")}) {
                // Opening for append creates a side file that is gone, yet leaves the content of
                // the existing database alone.
                QFile touch(f);
                ASSERT_TRUE(touch.open(QIODevice::Append));
                ::chmod(QFile::encodeName(f).constData(), 0644);
            }
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        }
        // Kept open until the modes are read: the table and the insert bring the side files into
        // being, and closing could remove them again. IF NOT EXISTS is for the second round, where
        // the table is already there.
        MailDatabase db(p, false);
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS t(x)"));
        db.run(QStringLiteral("INSERT INTO t VALUES (1)"));
        EXPECT_EQ(mode(folder), 0700);
        for (const auto &f : {p, p + QStringLiteral("-wal"), p + QStringLiteral("-shm")})
            EXPECT_EQ(mode(f), 0600) << f.toStdString();
    }
    ::umask(was);
}

TEST_F(MailDatabaseTest, ReadOnlyOpenOfMissingFileFailsButMakesFolder)
{
    const QString p = path(QStringLiteral("ro/missing.sqlite"));
    // A read-only open must not create the database, but its parent folder is made before the
    // failure.
    EXPECT_THROW(MailDatabase(p, true), MailDatabase::Failure);
    EXPECT_FALSE(QFile::exists(p));
    EXPECT_TRUE(QDir(root() + QStringLiteral("/ro")).exists());
}

TEST_F(MailDatabaseTest, OpeningWhereAFolderStandsFails)
{
    // mkpath creates a directory under the database's own name, so there is no file to open there.
    QDir().mkpath(path(QStringLiteral("blocked.sqlite")));
    EXPECT_THROW(MailDatabase(path(QStringLiteral("blocked.sqlite")), false), MailDatabase::Failure);
}

TEST_F(MailDatabaseTest, FailureTextsNameTheStatementCutTo80Characters)
{
    MailDatabase db(path(), false);
    // The part before the x's is 28 characters long, so the 80 kept in the failure text end after
    // 52 of the 100 x's.
    const QString longSql = QStringLiteral("SELECT * FROM nowhere WHERE ") + QString(100, QLatin1Char('x'));
    const auto text = failureOf([&] { db.run(longSql); });
    EXPECT_EQ(text, "no such table: nowhere in " + longSql.left(80).toStdString());

    // 80 user-perceived characters, not code units: "é" written with a combining accent.
    const QString accented = QStringLiteral("SELECT '") + QString(90, QChar(0x65)).replace(QStringLiteral("e"), QStringLiteral("e\u0301"));
    // The opening "SELECT '" is 8 characters and each accented e takes two code units, so 80
    // visible characters are 8 + 72 * 2 = 152 units. The quote is never closed, which makes the
    // statement fail; comparing only the end leaves SQLite's own wording open.
    const auto t2 = QString::fromStdString(failureOf([&] { db.run(accented + QStringLiteral(" FROM nowhere")); }));
    EXPECT_TRUE(t2.endsWith(accented.left(8 + 72 * 2))) << t2.toStdString();

    EXPECT_EQ(failureOf([&] { db.execute(QStringLiteral("COMMIT")); }),
              "cannot commit - no transaction is active in COMMIT");
    EXPECT_EQ(failureOf([&] { db.prepare(QStringLiteral("-- only a comment")); }).rfind("", 0), 0u);
    // SQLite itself reports success, with no statement, for text holding only a comment, so
    // prepare has to raise this failure on its own.
    EXPECT_NE(failureOf([&] { db.prepare(QStringLiteral("-- only a comment")); }), "<no failure>");
}

TEST_F(MailDatabaseTest, BindsValuesAndReadsThemBack)
{
    MailDatabase db(path(), false);
    db.execute(QStringLiteral("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n BLOB)"));
    db.run(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?)"),
           {Value::integer(-42), Value::real(1.5), Value::text(QString::fromUtf8("ab\0cd", 5)),
            Value::blob(QByteArray()), Value::null()});
    struct Row {
        qint64 i;
        double r;
        QString s;
        // SQL NULL and an empty blob both read back as a present but empty array, so bytes() can't
        // tell them apart; the typeof columns do.
        std::optional<QByteArray> b, n;
        QString blobType, nullType;
    };
    auto rows = db.query(QStringLiteral("SELECT i, r, s, b, n, typeof(b), typeof(n) FROM t"), {}, [](const auto &s) {
        return Row{s.integer(0), s.real(1), s.text(2), s.bytes(3), s.bytes(4), s.text(5), s.text(6)};
    });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].i, -42);
    EXPECT_EQ(rows[0].r, 1.5);
    EXPECT_EQ(rows[0].s, QStringLiteral("ab")); // bound up to the NUL
    EXPECT_EQ(rows[0].blobType, QStringLiteral("blob"));
    EXPECT_EQ(rows[0].b, QByteArray());
    EXPECT_EQ(rows[0].nullType, QStringLiteral("null"));
    EXPECT_EQ(rows[0].n, QByteArray());
    auto opt = db.query(QStringLiteral("SELECT n FROM t"), {}, [](const auto &s) { return s.optionalInteger(0); });
    EXPECT_EQ(opt.size(), 0u); // a reader giving none skips the row
}

TEST_F(MailDatabaseTest, TextsAndBlobsBindAsTheyReadBackWhateverTheirForm)
{
    // Texts are bound in place, up to a NUL, from a QString or from bytes
    // already in UTF-8; both forms bind alike.
    MailDatabase db(path(), false);
    // Column v has no declared type, so SQLite applies no conversion and typeof reports the kind
    // that was bound.
    db.execute(QStringLiteral("CREATE TABLE t (k INTEGER, v)"));
    // Mixes characters of two, three and four UTF-8 bytes; the last kind is a surrogate pair in a
    // QString.
    const QString accented = QStringLiteral("Gr\u00FC\u00DFe \u4F1A\u8B70 \U0001F642 caf\u00E9");
    struct Case {
        const char *name;
        Value value;
        const char *type;
        QByteArray bytes; // as stored
    };
    // Null strings and null byte arrays must be stored as empty text, not as SQL NULL, which only
    // Value::null() gives. A NUL ends a text but not a blob.
    const std::vector<Case> cases{
        {"text cut at NUL", Value::text(QString::fromUtf8("ab\0cd", 5)), "text", "ab"},
        {"UTF-8 cut at NUL", Value::utf8(QByteArray("ab\0cd", 5)), "text", "ab"},
        {"text starting with NUL", Value::text(QString::fromUtf8("\0cd", 3)), "text", ""},
        {"non-ASCII text", Value::text(accented), "text", accented.toUtf8()},
        {"non-ASCII UTF-8", Value::utf8(accented.toUtf8()), "text", accented.toUtf8()},
        {"empty text", Value::text(QStringLiteral("")), "text", ""},
        {"null QString", Value::text(QString()), "text", ""},
        {"null UTF-8 bytes", Value::utf8(QByteArray()), "text", ""},
        {"null", Value::null(), "null", ""},
        {"blob kept past NUL", Value::blob(QByteArray("ab\0cd", 5)), "blob", QByteArray("ab\0cd", 5)},
        {"empty blob", Value::blob(QByteArray()), "blob", ""},
        {"long text", Value::text(QString(300000, QChar(0x00E9))), "text", QString(300000, QChar(0x00E9)).toUtf8()},
    };
    {
        // One statement run again and again, each value given as a
        // temporary that is gone before the step.
        auto st = db.prepare(QStringLiteral("INSERT INTO t VALUES (?, ?)"));
        // The index doubles as key k, so ORDER BY k lines the rows up with the cases again.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            st.bind({Value::integer(qint64(i)), Value(cases[i].value)});
            st.step();
            // SQLite refuses new bindings on a statement that was stepped and not reset.
            st.reset();
        }
    }
    // The cast exposes the stored bytes without decoding them as text. The "-" would show up if
    // bytes() gave no value, even for the NULL row.
    auto rows = db.query(QStringLiteral("SELECT k, typeof(v), CAST(v AS BLOB) FROM t ORDER BY k"), {},
                         [](const auto &s) { return std::tuple(s.integer(0), s.text(1), s.bytes(2).value_or("-")); });
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(std::get<1>(rows[i]), QLatin1String(cases[i].type)) << cases[i].name;
        EXPECT_EQ(std::get<2>(rows[i]), cases[i].bytes) << cases[i].name;
    }
}

TEST_F(MailDatabaseTest, BoundBytesOutliveTheirSourceUntilTheStatementRuns)
{
    MailDatabase db(path(), false);
    db.execute(QStringLiteral("CREATE TABLE t (s TEXT, b BLOB)"));
    QString text = QStringLiteral("first");
    QByteArray blob("one\0two", 7);
    auto st = db.prepare(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {text, Value::blob(blob)});
    // The sources change and go before the step; a statement moved keeps its values.
    text[0] = QLatin1Char('F');
    // Writing to a shared Qt buffer detaches it, so these edits leave any copy that shares the old
    // buffer intact.
    blob[0] = 'O';
    text.clear();
    blob.clear();
    auto moved = std::move(st);
    moved.step();
    moved.reset();
    // Borrowed bytes are taken as they were when bound.
    char borrowed[] = "third";
    // fromRawData only points at the array, and a direct write to it detaches nothing. Had the
    // pointer merely been kept, the row would read "Third".
    moved.bind({Value::utf8(QByteArray::fromRawData(borrowed, 5)),
                Value::blob(QByteArray::fromRawData(borrowed, 5))});
    borrowed[0] = 'T';
    moved.step();
    moved.reset();
    moved.bind({QStringLiteral("second"), Value::blob(QByteArray("2"))});
    moved.step();
    auto rows = db.query(QStringLiteral("SELECT s, b FROM t ORDER BY rowid"), {},
                         [](const auto &s) { return std::pair(s.text(0), s.bytes(1).value_or("-")); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::pair(QStringLiteral("first"), QByteArray("one\0two", 7)));
    EXPECT_EQ(rows[1], std::pair(QStringLiteral("third"), QByteArray("third")));
    EXPECT_EQ(rows[2], std::pair(QStringLiteral("second"), QByteArray("2")));
}

TEST_F(MailDatabaseTest, TooManyValuesFailAtTheExtraOne)
{
    MailDatabase db(path(), false);
    db.execute(QStringLiteral("CREATE TABLE t (a, b)"));
    // The third value has no placeholder, so binding fails before the statement runs and the count
    // stays 0.
    const auto text = failureOf([&] { db.run(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {1, 2, 3}); });
    EXPECT_EQ(text, "column index out of range in INSERT INTO t VALUES (?, ?)");
    auto n = db.query(QStringLiteral("SELECT count(*) FROM t"), {}, [](const auto &s) { return s.integer(0); });
    EXPECT_EQ(n.at(0), 0);
}

TEST_F(MailDatabaseTest, ReadOnlyConnectionReadsWhileWriterHasWalOpen)
{
    MailDatabase writer(path(), false);
    writer.execute(QStringLiteral("CREATE TABLE t (a); INSERT INTO t VALUES (1);"));
    MailDatabase reader(path(), true);
    // BEGIN IMMEDIATE takes the write lock at once, so the reader's next query runs beside an open
    // write transaction.
    writer.execute(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO t VALUES (2);"));
    auto during = reader.query(QStringLiteral("SELECT count(*) FROM t"), {}, [](const auto &s) { return s.integer(0); });
    EXPECT_EQ(during.at(0), 1); // sees the last committed state, not blocked
    writer.execute(QStringLiteral("COMMIT"));
    auto after = reader.query(QStringLiteral("SELECT count(*) FROM t"), {}, [](const auto &s) { return s.integer(0); });
    EXPECT_EQ(after.at(0), 2);
    EXPECT_THROW(reader.run(QStringLiteral("INSERT INTO t VALUES (3)")), MailDatabase::Failure);
}

TEST_F(MailDatabaseTest, FailedStatementLeavesConnectionUsable)
{
    MailDatabase db(path(), false);
    EXPECT_THROW(db.run(QStringLiteral("INSERT INTO missing VALUES (1)")), MailDatabase::Failure);
    EXPECT_NO_THROW(db.execute(QStringLiteral("CREATE TABLE t (a)")));
    // The first BEGIN succeeds and the nested one fails, leaving a transaction open. The ROLLBACK
    // that follows would itself fail if there were none.
    EXPECT_THROW(db.execute(QStringLiteral("BEGIN IMMEDIATE; BEGIN IMMEDIATE")), MailDatabase::Failure);
    EXPECT_NO_THROW(db.execute(QStringLiteral("ROLLBACK")));
}

TEST_F(MailDatabaseTest, ATransactionCommitsWholeOrRollsBackAndRethrows)
{
    MailDatabase db(path(), false);
    db.execute(QStringLiteral("CREATE TABLE t (v INTEGER UNIQUE)"));
    db.transaction([&] {
        db.run(QStringLiteral("INSERT INTO t VALUES (1)"));
        db.run(QStringLiteral("INSERT INTO t VALUES (2)"));
    });
    // Inserting 3 works and the duplicate 1 breaks the UNIQUE rule, so 3 has to vanish with it.
    EXPECT_THROW(db.transaction([&] {
        db.run(QStringLiteral("INSERT INTO t VALUES (3)"));
        db.run(QStringLiteral("INSERT INTO t VALUES (1)"));
    }),
                 MailDatabase::Failure);
    // Rollback must not depend on the exception being a Failure; the original type reaches the
    // caller.
    EXPECT_THROW(db.transaction([&] {
        db.run(QStringLiteral("INSERT INTO t VALUES (4)"));
        throw std::runtime_error("not a database failure");
    }),
                 std::runtime_error);
    auto rows = db.query(QStringLiteral("SELECT v FROM t ORDER BY v"), {}, [](const auto &s) { return s.integer(0); });
    EXPECT_EQ(rows, (std::vector<qint64>{1, 2}));
    // No transaction is left open.
    EXPECT_NO_THROW(db.transaction([] {}));
}
