#include "CacheFixture.h"
#include "mail/database/MailCacheSearchIndex.h"
#include "mail/database/StoredMessageDecoder.h"
#include "mail/model/MailMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <functional>
#include <latch>
#include <thread>
#include <map>
#include <random>
#include <set>
#include <sqlite3.h>

using namespace qb;
using namespace qb::test;

namespace {

class SearchIndexTest : public CacheTest {
protected:
    std::vector<std::pair<QString, qint64>> docs() const
    {
        MailDatabase db(dbPath(), true);
        return db.query(QStringLiteral("SELECT id, doc FROM search_docs ORDER BY doc"), {},
                        [](const auto &s) { return std::make_pair(s.text(0), s.integer(1)); });
    }
    // The file's index put back into the form made before its documents
    // were numbered: each document with its id, account and folder texts,
    // looked up by an index of the id and one of the folder.
    static void toFormOne(MailDatabase &db)
    {
        db.execute(QStringLiteral(
            "CREATE TABLE search_docs_texts (doc INTEGER PRIMARY KEY, id TEXT NOT NULL, account TEXT NOT NULL, "
            "folder TEXT NOT NULL, stamp INTEGER NOT NULL, bare INTEGER NOT NULL DEFAULT 0);"
            "INSERT INTO search_docs_texts SELECT d.doc, d.id, p.account, p.folder, d.stamp, d.bare FROM search_docs d "
            "JOIN search_places p ON p.place = d.place;"
            "DROP TABLE search_docs; DROP TABLE search_places;"
            "ALTER TABLE search_docs_texts RENAME TO search_docs;"
            "CREATE UNIQUE INDEX search_docs_id ON search_docs(id);"
            "CREATE INDEX search_docs_folder ON search_docs(folder);"
            "UPDATE search_meta SET value = 1 WHERE key = 'version';"));
    }
    qint64 docOf(const QString &id) const
    {
        return scalar(QStringLiteral("SELECT doc FROM search_docs WHERE id = ?"), {id});
    }
    // Search tables built over nothing, then a folder of `count` messages
    // stored without the index: the next opening with the index builds it.
    void storeUnindexedFolder(int count)
    {
        open(true).reset();
        auto cache = open(false);
        MailCache::Folder f;
        for (int i = 1; i <= count; ++i)
            f.messages.append(makeMessage("A", quint32(i), QStringLiteral("word%1").arg(i)));
        cache->saveListing(f, "A", "acc");
        cache->waitForQueue();
        MailDatabase db(dbPath(), false);
        db.run(QStringLiteral("UPDATE search_meta SET value = 0 WHERE key = 'built'"));
    }
    // Every document as the index holds it, in id order: the id, stamp and
    // bare mark, then the header texts and preview (and the body and its
    // folded form, with `bodies`).
    std::vector<QStringList> writtenDocuments(bool bodies) const
    {
        MailDatabase db(dbPath(), true);
        const int columns = bodies ? 9 : 7;
        return db.query(QStringLiteral("SELECT d.id, d.stamp, d.bare, s.subject, s.sender, s.recipients, s.preview%1 FROM search s "
                                       "JOIN search_docs d ON d.doc = s.rowid ORDER BY d.id")
                            .arg(bodies ? QStringLiteral(", s.body, s.folded") : QString()),
                        {}, [columns](const auto &st) {
                            QStringList row{st.text(0)};
                            row << QString::number(st.integer(1)) << QString::number(st.integer(2));
                            for (int c = 3; c < columns; ++c)
                                row << st.text(c);
                            return row;
                        });
    }
    // The documents `save` writes with the index on; then the same saves
    // into a new database without it and its whole-index build: the
    // documents the build writes are expected to be the same.
    std::vector<QStringList> buildWritesWhatSavesWrite(const std::function<void(MailCache &)> &save, bool bodies)
    {
        {
            auto cache = open(true);
            settle(*cache);
            save(*cache);
        }
        const auto written = writtenDocuments(bodies);
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(dbPath() + QLatin1String(suffix));
        open(true).reset();
        {
            auto cache = open(false);
            save(*cache);
            MailDatabase db(dbPath(), false);
            db.run(QStringLiteral("UPDATE search_meta SET value = 0 WHERE key = 'built'"));
        }
        {
            auto cache = open(true);
            settle(*cache);
        }
        const auto built = writtenDocuments(bodies);
        EXPECT_EQ(built.size(), written.size());
        // A field with nothing in it is an empty text, as the saves leave it.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search WHERE typeof(subject) != 'text' OR typeof(sender) != 'text' OR "
                                        "typeof(recipients) != 'text' OR typeof(preview) != 'text' OR typeof(body) != 'text' OR "
                                        "typeof(folded) != 'text'")),
                  0);
        for (std::size_t i = 0; i < std::min(built.size(), written.size()); ++i)
            EXPECT_EQ(built[i].join(QChar(0x1F)).toStdString(), written[i].join(QChar(0x1F)).toStdString());
        return written;
    }
    QString column(const QString &col, const QString &id) const
    {
        MailDatabase db(dbPath(), true);
        auto st = db.prepare(QStringLiteral("SELECT s.%1 FROM search s JOIN search_docs d ON d.doc = s.rowid WHERE d.id = ?").arg(col),
                             {id});
        return st.step() ? st.text(0) : QStringLiteral("<none>");
    }
};

} // namespace

TEST_F(SearchIndexTest, OutdatedIndexTablesAreRebuiltEmpty)
{
    struct Case {
        const char *name;
        const char *setup;
        bool rebuilt;
    } cases[] = {
        {"no meta table", "CREATE VIRTUAL TABLE search USING fts5(subject, folded); INSERT INTO search VALUES ('x', 'y');", true},
        {"version 0", "CREATE TABLE search_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL); INSERT INTO search_meta VALUES ('version', 0);"
                      "CREATE VIRTUAL TABLE search USING fts5(subject, folded); INSERT INTO search VALUES ('x', 'y');", true},
        {"no folded column", "CREATE TABLE search_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL); INSERT INTO search_meta VALUES ('version', 1);"
                             "CREATE VIRTUAL TABLE search USING fts5(subject, body); INSERT INTO search VALUES ('x', 'y');", true},
        {"the form before numbered documents", "CREATE TABLE search_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL); "
                                               "INSERT INTO search_meta VALUES ('version', 1), ('built', 1);"
                    "CREATE VIRTUAL TABLE search USING fts5(subject, folded); INSERT INTO search VALUES ('x', 'y');", false},
        {"current", "CREATE TABLE search_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL); INSERT INTO search_meta VALUES ('version', 2), ('built', 1);"
                    "CREATE VIRTUAL TABLE search USING fts5(subject, folded); INSERT INTO search VALUES ('x', 'y');", false},
        {"a form to come", "CREATE TABLE search_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL); INSERT INTO search_meta VALUES ('version', 3), ('built', 1);"
                           "CREATE VIRTUAL TABLE search USING fts5(subject, folded); INSERT INTO search VALUES ('x', 'y');", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dbPath());
        QFile::remove(dbPath() + "-wal");
        QFile::remove(dbPath() + "-shm");
        {
            MailDatabase db(dbPath(), false);
            db.execute(QString::fromUtf8(c.setup));
        }
        MailDatabase db(dbPath(), false);
        MailCacheSearchIndex::setUpSearch(db);
        auto n = db.query(QStringLiteral("SELECT count(*) FROM search"), {}, [](const auto &s) { return s.integer(0); });
        EXPECT_EQ(n.at(0), c.rebuilt ? 0 : 1);
        auto version = db.query(QStringLiteral("SELECT value FROM search_meta WHERE key = 'version'"), {},
                                [](const auto &s) { return s.integer(0); });
        EXPECT_EQ(version.at(0), 2);
        if (c.rebuilt) {
            auto built = db.query(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'"), {},
                                  [](const auto &s) { return s.integer(0); });
            EXPECT_EQ(built.at(0), 0);
        }
    }
}

TEST_F(SearchIndexTest, DocumentsHoldTheHeaderTextsFoldedAndStampedUnfolded)
{
    MailMessageFields f(QStringLiteral("F|1"), QStringLiteral("acc"));
    f.folderID = QStringLiteral("F");
    f.uid = 1;
    f.subject = QStringLiteral("Kırmızı");
    f.from = MailAddress(QString(), QStringLiteral("ann@example.com"));
    f.to = {MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com")), MailAddress()};
    f.cc = {MailAddress(QStringLiteral("Cy"), QString())};
    f.snippet = QStringLiteral("short preview");
    f.date = Date::fromSecondsSince1970(1700000000);
    const MailMessage m(f);
    const auto doc = MailCache::makeSearchDocument(m);
    EXPECT_EQ(doc.subject, QStringLiteral("Kirmizi"));
    EXPECT_EQ(doc.sender, QStringLiteral("ann@example.com"));
    EXPECT_EQ(doc.recipients, QStringLiteral("Bob bob@example.com, , Cy"));
    EXPECT_EQ(doc.preview, QStringLiteral("short preview"));
    // FNV-1a over the unfolded texts and "1700000000.0".
    const QByteArray input = QStringLiteral("Kırmızı\x1f" "ann@example.com\x1f" "Bob bob@example.com, , Cy\x1f"
                                            "short preview\x1f" "1700000000.0").toUtf8();
    quint64 h = 0xcbf29ce484222325ull;
    for (char c : input) {
        h ^= quint8(c);
        h *= 0x100000001b3ull;
    }
    EXPECT_EQ(doc.stamp, qint64(h));
    MailMessageFields g = f;
    g.date = Date::fromSecondsSince1970(1700000000.25);
    EXPECT_NE(MailCache::makeSearchDocument(MailMessage(g)).stamp, doc.stamp);
}

TEST_F(SearchIndexTest, AStampIsTheHashOfTheJoinedTextsWhateverTheirCharacters)
{
    // The stamps of documents written before must still match: the hash is
    // that of the joined texts' UTF-8, surrogates alone at a seam included.
    const QString high(QChar(0xD83D)), low(QChar(0xDE00));
    struct Case {
        const char *name;
        QString subject, name_, email, preview;
    };
    const std::vector<Case> cases = {
        {"ascii", QStringLiteral("Plain"), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), QStringLiteral("hi")},
        {"empty", QString(), QString(), QString(), QString()},
        {"accents and cjk", QStringLiteral("Réunion 会議"), QStringLiteral("Zoë"), QStringLiteral("z@example.com"), QStringLiteral("Größe")},
        {"emoji pair", QStringLiteral("a") + high + low, QStringLiteral("b"), QString(), high + low},
        {"high alone at the end", QStringLiteral("sub") + high, QStringLiteral("n") + high, QStringLiteral("e@x"), QStringLiteral("p") + high},
        {"low alone at the start", low + QStringLiteral("sub"), low, QString(), low + QStringLiteral("p")},
        {"lone in the middle", QStringLiteral("a") + high + QStringLiteral("b"), QStringLiteral("c") + low + QStringLiteral("d"), QString(),
         QStringLiteral("x") + low + high + QStringLiteral("y")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MailMessageFields f(QStringLiteral("F|1"), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.subject = c.subject;
        f.from = MailAddress(c.name_, c.email);
        f.to = {MailAddress(c.name_, QStringLiteral("to@example.com"))};
        f.snippet = c.preview;
        f.date = Date::fromSecondsSince1970(1700000000.5);
        const auto doc = MailCache::makeSearchDocument(MailMessage(f));
        const QString sender = c.name_.isEmpty() ? c.email : c.email.isEmpty() ? c.name_ : c.name_ + QLatin1Char(' ') + c.email;
        const QString to = c.name_.isEmpty() ? QStringLiteral("to@example.com") : c.name_ + QStringLiteral(" to@example.com");
        const QString joined = c.subject + QChar(0x1F) + sender + QChar(0x1F) + to + QChar(0x1F)
            + MailMessage(f)->displaySnippet() + QChar(0x1F) + QStringLiteral("1700000000.5");
        quint64 h = 0xcbf29ce484222325ull;
        for (char ch : joined.toUtf8()) {
            h ^= quint8(ch);
            h *= 0x100000001b3ull;
        }
        EXPECT_EQ(doc.stamp, qint64(h));
    }
}

namespace {

// Messages of texts drawn from pieces that fold, widen, escape or look like
// HTML, in every field a document is made of.
std::vector<MailMessage> mixedMessages(int count, const QString &folder, unsigned seed, bool byteOrderMarks = true)
{
    QStringList pieces = {QStringLiteral("plain"), QStringLiteral("Kırmızı"), QStringLiteral("İstanbul"),
                                QStringLiteral("Réunion"), QStringLiteral("会議"), QStringLiteral("😀"),
                                QStringLiteral("\u200b"), QStringLiteral("\ufeffbom"), QStringLiteral("<p>para</p>"),
                                QStringLiteral("<div>x"), QStringLiteral("a < b"), QStringLiteral("\"quoted\""),
                                QStringLiteral("back\\slash"), QStringLiteral("tab\there"), QStringLiteral("line\nbreak"),
                                QStringLiteral("   "), QString()};
    if (!byteOrderMarks)
        pieces.removeAll(QStringLiteral("\ufeffbom"));
    std::mt19937 rng(seed);
    const auto text = [&](int most) {
        QString out;
        for (int n = int(rng() % unsigned(most + 1)); n > 0; --n)
            out += pieces[qsizetype(rng() % unsigned(pieces.size()))] + (rng() % 2 ? QStringLiteral(" ") : QString());
        return out;
    };
    const auto address = [&] { return MailAddress(text(2), rng() % 4 ? text(1) + QStringLiteral("@example.com") : QString()); };
    const auto addresses = [&] {
        QList<MailAddress> out;
        for (int n = int(rng() % 4); n > 0; --n)
            out.append(address());
        return out;
    };
    std::vector<MailMessage> out;
    for (int i = 0; i < count; ++i) {
        MailMessageFields f(folder + QStringLiteral("|") + QString::number(i + 1), QStringLiteral("acc"));
        f.folderID = folder;
        f.uid = rng() % 8 ? std::optional(quint32(i + 1)) : std::nullopt;
        f.subject = text(3);
        f.from = address();
        f.to = addresses();
        f.cc = rng() % 3 ? QList<MailAddress>() : addresses();
        f.bcc = rng() % 4 ? QList<MailAddress>() : addresses();
        f.snippet = rng() % 3 ? QString() : text(4);
        f.body = rng() % 4 ? QString() : text(6);
        f.date = Date::fromSecondsSince1970(1600000000 + double(rng() % 100000000) / (rng() % 2 ? 1 : 8));
        out.emplace_back(f);
    }
    return out;
}

QByteArray storedRow(const MailMessage &m) { return QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact); }

} // namespace

// A build reads only the fields a document is made of where a row holds
// them plainly: what it makes of them must be what the whole message
// makes, and a row the whole decoder refuses or reads otherwise is never
// taken that way.
TEST_F(SearchIndexTest, ADocumentMadeFromARowsOwnFieldsIsTheOneItsWholeMessageMakes)
{
    std::vector<QByteArray> rows;
    for (const auto &m : mixedMessages(600, QStringLiteral("F/Reçus"), 7))
        rows.push_back(storedRow(m));
    const MailMessage plain = makeMessage("F", 3, "plain subject");
    const auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject o = plain.toJson();
        if (value.isUndefined())
            o.remove(QString::fromLatin1(key));
        else
            o.insert(QString::fromLatin1(key), value);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    const std::vector<QByteArray> odd = {
        with("cc", QJsonValue::Undefined), with("subject", QJsonValue::Null), with("uid", -1), with("uid", QJsonValue::Null),
        with("date", QStringLiteral("yesterday")), with("from", QJsonObject{{"email", "x@y.z"}}),
        with("to", QJsonArray{QJsonObject{{"name", "n"}, {"email", 5}}}), with("attachments", QJsonArray{QJsonObject{{"filename", "x"}}}),
        with("attachments", QJsonObject{}), with("gmailLabels", QJsonArray{QStringLiteral("Work")}), with("gmailLabels", QJsonArray{1}),
        with("traits", QJsonObject{}), with("unsubscribe", QJsonObject{}), with("replyTo", QJsonArray{1}),
        with("accountID", QJsonValue::Null), with("messageID", 5), with("html", QStringLiteral("<b>x</b>")),
        with("isBodyLoaded", QJsonValue::Undefined), with("extra", 1), with("folderID", QStringLiteral("Other")),
        QByteArray(storedRow(plain)).replace("\"subject\":\"plain subject\"", "\"subject\":\"\\u0130stanbul \\ud83d\\ude00\""),
        QByteArray(storedRow(plain)).replace("\"subject\":\"plain subject\"", "\"subject\":\"bad \xC3\x28\""),
        QByteArray(storedRow(plain)).replace("\"subject\":\"plain subject\"", "\"subject\":\"a\",\"subject\":\"b\""),
        storedRow(plain) + "x", storedRow(plain).left(40),
    };
    rows.insert(rows.end(), odd.begin(), odd.end());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QByteArray &row = rows[r];
        SCOPED_TRACE(row.toStdString());
        const auto whole = decodeStoredMessage(row);
        const auto fields = decodeStoredIndexFields(row);
        // A generated row with no escape and no text that starts with a
        // byte-order mark is taken so.
        if (r < 600 && !row.contains('\\') && !row.contains("\":\"\xEF\xBB\xBF")) {
            EXPECT_TRUE(fields && MailCache::indexedMessage(*fields, (*whole)->folderID));
        }
        if (!fields)
            continue;
        ASSERT_TRUE(whole);
        ASSERT_TRUE(decodeStoredMessageFast(row)); // never where the fast path stands aside
        const auto made = MailCache::indexedMessage(*fields, (*whole)->folderID);
        if (!made)
            continue;
        const auto expected = MailCache::indexedMessage(*whole);
        EXPECT_EQ(made->id, expected.id);
        EXPECT_EQ(made->folderID, expected.folderID);
        EXPECT_EQ(made->uid, expected.uid);
        EXPECT_EQ(made->date.secondsSince1970(), expected.date.secondsSince1970());
        EXPECT_EQ(made->bodyKey(), expected.bodyKey());
        for (std::size_t t = 0; t < 4; ++t)
            EXPECT_EQ(made->texts[t], expected.texts[t]) << t;
        EXPECT_EQ(made->stamp, expected.stamp);
    }
}

// The build reads a row in the model's own form in one pass: wherever it
// takes a row, it must take exactly the fields the decoder of stored
// messages reads, and it takes every generated row without an escape.
TEST_F(SearchIndexTest, ARowReadInOnePassGivesTheDecodersFieldsOrStandsAside)
{
    std::vector<QByteArray> rows;
    for (const auto &m : mixedMessages(600, QStringLiteral("F/Reçus"), 7))
        rows.push_back(storedRow(m));
    MailMessageFields f(QStringLiteral("F|3"), QStringLiteral("acc"));
    f.folderID = QStringLiteral("F");
    f.uid = 3;
    f.subject = QStringLiteral("plain subject");
    f.from = MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
    f.to = {MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com"))};
    f.date = Date::fromSecondsSince1970(1700000000.25);
    f.messageID = QStringLiteral("<m@example.com>");
    const QByteArray plain = storedRow(MailMessage(f));
    const auto with = [&](const char *from, const char *to) {
        EXPECT_TRUE(plain.contains(from)) << from;
        return QByteArray(plain).replace(from, to);
    };
    const std::vector<QByteArray> odd = {
        plain,
        with("\"subject\":\"plain subject\"", "\"subject\": \"plain subject\""),
        with(",\"subject\"", ", \"subject\""),
        with("{\"accountID\"", " {\"accountID\""),
        with("\"uid\":3}", "\"uid\":3} "),
        with("\"accountID\":\"acc\",", ""),
        with("{\"accountID\":\"acc\",", "{\"id\":\"F|3\",\"accountID\":\"acc\","),
        with("\"subject\":\"plain subject\"", "\"subject\":\"plain subject\",\"subject\":\"again\""),
        with("\"subject\":\"plain subject\"", "\"subject\":null"),
        with("\"subject\":\"plain subject\"", "\"subject\":\"tab\\there\""),
        with("\"subject\":\"plain subject\"", "\"subject\":\"raw\ttab\""),
        with("\"subject\":\"plain subject\"", "\"subject\":\"Kırmızı 会議 😀\""),
        with("\"subject\":\"plain subject\"", "\"subject\":\"over\xC0\xAFlong\""),
        with("\"subject\":\"plain subject\"", "\"subject\":\"sur\xED\xA0\x80rogate\""),
        with("\"subject\":\"plain subject\"", "\"subject\":\"past\xF4\x90\x80\x80max\""),
        with("\"subject\":\"plain subject\"", "\"subject\":\"cut\xE4\xBC\""),
        with("\"subject\":\"plain subject\"", "\"subject\":\"lone\x80\""),
        with("\"subject\":\"plain subject\"", "\"subject\":\"long enough to be read eight bytes at a time \\\" with a quote\""),
        with("\"accountID\":\"acc\"", "\"accountID\":\"a\xC3\xA7\xC3\""),
        with("\"uid\":3", "\"uid\":0"), with("\"uid\":3", "\"uid\":4294967295"), with("\"uid\":3", "\"uid\":4294967296"),
        with("\"uid\":3", "\"uid\":3.0"), with("\"uid\":3", "\"uid\":-3"), with("\"uid\":3", "\"uid\":03"),
        with("\"uid\":3", "\"uid\":null"), with("\"uid\":3", "\"uid\":3e0"),
        with("\"date\":", "\"date\":-"), with("\"date\":", "\"date\":0"), with("\"date\":", "\"date\":1e3,\"x\":"),
        with(".25,", "e2,"), with(".25,", "E+2,"), with(".25,", ".,"), with(".25,", "e,"), with("\"date\":", "\"date\":null,\"y\":"),
        with("{\"email\":\"ann@example.com\",\"name\":\"Ann\"}", "{\"name\":\"Ann\",\"email\":\"ann@example.com\"}"),
        with("{\"email\":\"ann@example.com\",\"name\":\"Ann\"}", "{\"email\":\"ann@example.com\"}"),
        with("{\"email\":\"ann@example.com\",\"name\":\"Ann\"}", "{\"email\":\"ann@example.com\",\"name\":\"Ann\",\"x\":1}"),
        with("\"to\":[", "\"to\":[{\"email\":\"c@d.e\",\"name\":\"\"},"),
        with("\"replyTo\":[]", "\"replyTo\":[{\"email\":\"r\\u0040s\",\"name\":\"R\"}]"),
        with("\"replyTo\":[]", "\"replyTo\":null"),
        with("\"attachments\":[]", "\"attachments\":[{}]"),
        with("\"isUnread\":false", "\"isUnread\":null"), with("\"isUnread\":false", "\"isUnread\":1"),
        with("\"messageID\":\"<m@example.com>\"", "\"messageID\":null"),
        with("\"messageID\":\"<m@example.com>\"", "\"listHeadersRead\":true,\"messageID\":\"<m@example.com>\""),
        with("\"messageID\":\"<m@example.com>\"", "\"listHeadersRead\":null,\"messageID\":\"<m@example.com>\""),
        with("\"hasAttachments\":false", "\"gmailLabels\":null,\"hasAttachments\":false,\"html\":\"<b>x</b>\""),
        with("\"hasAttachments\":false", "\"gmailLabels\":[],\"hasAttachments\":false"),
        with("\"uid\":3}", "\"uid\":3,\"unsubscribe\":null}"), with("\"uid\":3}", "\"uid\":3,\"unsubscribe\":{}}"),
        with("\"to\":", "\"traits\":null,\"to\":"), with("\"uid\":3}", "\"uid\":3,\"zzz\":1}"),
        with("\"uid\":3}", "\"uid\":3}x"), plain.left(plain.size() - 1), plain.left(60),
    };
    rows.insert(rows.end(), odd.begin(), odd.end());
    // A stray byte at each place of a long text, sixteen bytes read at a
    // time: a lone continuation byte, a control character, and around them
    // a well-formed one, anywhere in a run of bytes or before its end.
    const QByteArray longText(40, 'a');
    for (const char *stray : {"\x80", "\x01", "\xC3\xA7\xFF"}) {
        for (qsizetype at = 0; at <= longText.size(); ++at) {
            const QByteArray text = longText.left(at) + stray + "\xC3\xA7" + longText.mid(at);
            rows.push_back(with("\"subject\":\"plain subject\"", ("\"subject\":\"" + text + "\"").constData()));
        }
    }
    // Each letter changed in turn, of keys and values alike: a key matches
    // only whole, whatever its length.
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (!std::isalpha(uchar(plain[i])))
            continue;
        QByteArray changed = plain;
        changed[i] = plain[i] == 'X' ? 'Y' : 'X';
        rows.push_back(changed);
    }
    int taken = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QByteArray &row = rows[r];
        SCOPED_TRACE(row.toStdString());
        const auto read = MailCache::plainIndexFields(row);
        if (r < 600 && !row.contains('\\')) {
            EXPECT_TRUE(read);
        }
        if (!read)
            continue;
        ++taken;
        const auto expected = decodeStoredIndexFields(row);
        ASSERT_TRUE(expected);
        EXPECT_EQ(read->id, expected->id);
        EXPECT_EQ(read->folderID, expected->folderID);
        EXPECT_EQ(read->subject, expected->subject);
        EXPECT_EQ(read->snippet, expected->snippet);
        EXPECT_EQ(read->body, expected->body);
        EXPECT_EQ(read->date, expected->date);
        EXPECT_EQ(read->uid, expected->uid);
        const auto same = [](const StoredIndexFields::Address &a, const StoredIndexFields::Address &b) {
            return a.name == b.name && a.email == b.email;
        };
        EXPECT_TRUE(same(read->from, expected->from));
        for (const auto &[mine, theirs] : {std::pair(&read->to, &expected->to), std::pair(&read->cc, &expected->cc),
                                           std::pair(&read->bcc, &expected->bcc)})
            EXPECT_TRUE(std::equal(mine->begin(), mine->end(), theirs->begin(), theirs->end(), same));
    }
    EXPECT_GT(taken, 100);
}

// The texts a build writes for a stored row, byte for byte, over rows that
// fold, combine, leave fields out or hold many addresses: what the whole
// message makes, and where given, these very bytes (folded).
TEST_F(SearchIndexTest, ARowsDocumentTextsAreTheWholeMessagesByteForByte)
{
    const auto a = [](const char *name, const char *email) { return MailAddress(QString::fromUtf8(name), QString::fromUtf8(email)); };
    QList<MailAddress> many;
    for (int i = 0; i < 40; ++i)
        many.append(a(i % 3 ? "Ayşe Kılıç" : "", QStringLiteral("p%1@ex.com").arg(i).toUtf8().constData()));
    struct Case {
        const char *subject;
        MailAddress from;
        QList<MailAddress> to, cc, bcc;
        const char *snippet;
        std::optional<QByteArray> subjectBytes, senderBytes, recipientsBytes;
    };
    const std::vector<Case> cases = {
        {"plain", a("Ann", "ann@ex.com"), {a("Bob", "bob@ex.com")}, {}, {}, "", "plain", "Ann ann@ex.com", "Bob bob@ex.com"},
        {"Kırmızı İstanbul ıı", a("Işık", "isik@ex.com"), {a("", "ı@ex.com"), a("Ąı", "")}, {a("", "")}, {}, "",
         "Kirmizi İstanbul ii", "Işik isik@ex.com", "i@ex.com, Ąi, "},
        {"ı", a("", ""), {}, {}, {}, "", "i", "", ""},
        {"Cafe\xCC\x81 Zoë e\xCC\x81\xCC\xA8", a("Zoë", ""), {}, {a("", "cc@ex.com")}, {a("B\xCC\x88", "b@ex.com")}, "",
         "Cafe\xCC\x81 Zoë e\xCC\x81\xCC\xA8", "Zoë", "cc@ex.com, B\xCC\x88 b@ex.com"},
        {"=?UTF-8?Q?Caf=C3=A9?= =?ISO-8859-9?B?S/1y?=", a("=?UTF-8?B?SsO2cmc=?=", "j@ex.com"), {}, {}, {}, "",
         "=?UTF-8?Q?Caf=C3=A9?= =?ISO-8859-9?B?S/1y?=", "=?UTF-8?B?SsO2cmc=?= j@ex.com", ""},
        {"", a("", "only@ex.com"), many, many, many, "", "", "only@ex.com", std::nullopt},
        {"会議 😀 \xE2\x80\x8B", a("伊藤 彩", "ito@ex.com"), {a("Ąą", "x@ex.com")}, {}, {}, "Kısa önizleme ı", std::nullopt,
         "伊藤 彩 ito@ex.com", "Ąą x@ex.com"},
        {"tab\there \"quoted\" back\\slash", a("Ann \"A\"", "ann@ex.com"), {}, {}, {}, "line\nbreak ı",
         "tab\there \"quoted\" back\\slash", "Ann \"A\" ann@ex.com", ""},
    };
    int plainly = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.subject);
        MailMessageFields f(QStringLiteral("F/Reçus|%1").arg(i + 1), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F/Reçus");
        f.uid = i % 2 ? std::optional(quint32(i + 1)) : std::nullopt;
        f.subject = QString::fromUtf8(c.subject);
        f.from = c.from;
        f.to = c.to;
        f.cc = c.cc;
        f.bcc = c.bcc;
        f.snippet = QString::fromUtf8(c.snippet);
        f.date = Date::fromSecondsSince1970(1700000000 + double(i) / 4);
        const MailMessage message(f);
        const QByteArray row = storedRow(message);
        auto fields = MailCache::plainIndexFields(row);
        plainly += fields ? 1 : 0;
        if (!fields)
            fields = decodeStoredIndexFields(row);
        const auto expected = MailCache::indexedMessage(message);
        // Without its fields the build makes the whole message's document.
        const auto made = fields ? MailCache::indexedMessage(*fields, f.folderID) : std::optional(expected);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->id, expected.id);
        if (fields) {
            EXPECT_EQ(made->idUtf8, expected.id.toUtf8());
            EXPECT_EQ(made->idUtf8.constData()[made->idUtf8.size()], '\0');
        }
        for (std::size_t t = 0; t < 4; ++t) {
            EXPECT_EQ(made->texts[t], expected.texts[t]) << t;
            // Bound by their lengths, but read as any array is: ended by a zero byte.
            EXPECT_EQ(made->texts[t].constData()[made->texts[t].size()], '\0') << t;
        }
        EXPECT_EQ(made->stamp, expected.stamp);
        const std::array<const std::optional<QByteArray> *, 3> bytes{&c.subjectBytes, &c.senderBytes, &c.recipientsBytes};
        for (std::size_t t = 0; t < bytes.size(); ++t) {
            if (*bytes[t]) {
                EXPECT_EQ(made->texts[t], **bytes[t]) << t;
            }
        }
    }
    EXPECT_EQ(plainly, int(cases.size()) - 1); // all but the one with escapes
}

// A document's stamp ends with its date as the shortest decimal that reads
// back as the same double, whole numbers with ".0", from either path.
TEST_F(SearchIndexTest, AStampEndsWithTheDatesShortestDecimal)
{
    const std::vector<std::pair<double, const char *>> dates = {
        {1700000000, "1700000000.0"}, {-86400, "-86400.0"}, {1, "1.0"}, {0, "0.0"}, {-1.5, "-1.5"},
        {1700000000.5, "1700000000.5"}, {0.25, "0.25"}, {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9007199254740992.0"}, {1e16, "1e+16"}, {-1e17, "-1e+17"},
    };
    for (const auto &[seconds, text] : dates) {
        SCOPED_TRACE(text);
        MailMessageFields f(QStringLiteral("F|1"), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.uid = 1;
        f.subject = QStringLiteral("s");
        f.from = MailAddress(QStringLiteral("A"), QStringLiteral("a@ex.com"));
        f.date = Date::fromSecondsSince1970(seconds);
        const MailMessage message(f);
        const QByteArray joined = "s\x1F" "A a@ex.com\x1F\x1F" + message->displaySnippet().toUtf8() + "\x1F" + text;
        quint64 h = 0xcbf29ce484222325ull;
        for (char ch : joined) {
            h ^= quint8(ch);
            h *= 0x100000001b3ull;
        }
        EXPECT_EQ(MailCache::makeSearchDocument(message).stamp, qint64(h));
        const QByteArray row = storedRow(message);
        const auto fields = MailCache::plainIndexFields(row);
        ASSERT_TRUE(fields);
        const auto made = MailCache::indexedMessage(*fields, f.folderID);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->stamp, qint64(h));
    }
}

// A whole-index build and the writes of a listing make the same documents
// of the same messages. (A text that starts with a byte-order mark reads
// back from its row without it, whichever way the row is decoded.)
TEST_F(SearchIndexTest, AWholeIndexBuildWritesTheDocumentsAListingSaveWrites)
{
    const auto messages = mixedMessages(400, QStringLiteral("A"), 11, false);
    MailCache::Folder folder;
    folder.messages = QList<MailMessage>(messages.begin(), messages.end());
    const auto written = buildWritesWhatSavesWrite(
        [&](MailCache &cache) {
            cache.saveListing(folder, "A", "acc");
            cache.waitForQueue();
        },
        false);
    EXPECT_EQ(written.size(), messages.size());
}

// A build writes its batch's rows of `search_docs` several to a statement,
// and places a document in its second's window by the highest one written:
// over a full second and its neighbours, from two folders of two accounts,
// each row holds its own message's id, folder and account beside its texts,
// and each document is in its second's window unless that one is full.
TEST_F(SearchIndexTest, ABuildOverAFullSecondWritesEachDocumentRowForItsOwnMessage)
{
    MailCache::Folder a, b;
    for (quint32 uid = 1; uid <= 1003; ++uid)
        a.messages.append(makeMessage("A", uid, QStringLiteral("full %1").arg(uid), 700.25, QStringLiteral("acc-a")));
    for (quint32 uid = 1; uid <= 37; ++uid)
        b.messages.append(makeMessage("B", uid, QStringLiteral("near %1").arg(uid), 699.5 + uid % 3, QStringLiteral("acc-b")));
    const auto written = buildWritesWhatSavesWrite(
        [&](MailCache &cache) {
            cache.saveListing(a, "A", "acc-a");
            cache.saveListing(b, "B", "acc-b");
            cache.waitForQueue();
        },
        false);
    EXPECT_EQ(written.size(), 1040u);
    MailDatabase db(dbPath(), true);
    auto st = db.prepare(QStringLiteral("SELECT d.id, p.folder, p.account, d.doc, s.subject, d.key FROM search_docs d "
                                        "JOIN search s ON s.rowid = d.doc JOIN search_places p ON p.place = d.place"));
    std::map<qint64, int> perWindow;
    std::vector<std::pair<qint64, qint64>> placed; // window start, doc
    while (st.step()) {
        const QString id = st.text(0);
        const QString folder = id.section(QLatin1Char('|'), 0, 0);
        const quint32 uid = id.section(QLatin1Char('|'), 1).toUInt();
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(st.text(1), folder);
        EXPECT_EQ(st.text(2), folder == QLatin1String("A") ? QStringLiteral("acc-a") : QStringLiteral("acc-b"));
        EXPECT_EQ(st.integer(5), MailCache::documentKey(id));
        EXPECT_EQ(st.text(4), QStringLiteral("%1 %2").arg(folder == QLatin1String("A") ? "full" : "near").arg(uid));
        const double seconds = folder == QLatin1String("A") ? 700.25 : 699.5 + uid % 3;
        const qint64 start = qint64(std::floor(seconds)) * 1000, doc = st.integer(3);
        placed.emplace_back(start, doc);
        if (doc >= start && doc <= start + 999)
            ++perWindow[start];
    }
    EXPECT_EQ(placed.size(), 1040u);
    for (const auto &[start, doc] : placed) {
        if (doc < start || doc > start + 999) {
            EXPECT_EQ(perWindow[start], 1000) << "doc " << doc << " outside a window not full";
        }
    }
    EXPECT_EQ(perWindow[700000], 1000);
}

// A build writes runs of rows all bare (no preview, no body), all not, and
// mixed, each run of its own statement: every row keeps the mark a save
// gives it, whichever run it falls in.
TEST_F(SearchIndexTest, ABuildMarksEachDocumentBareAsASaveDoesInRunsOfEitherKindOrMixed)
{
    // By rising date, as the build takes them: 130 bare, 130 with a
    // preview, then the two in turns and in pairs.
    const auto bare = [](int i) { return i < 130 || (i >= 260 && (i % 3 == 0 || i % 7 < 2)); };
    MailCache::Folder folder;
    for (int i = 0; i < 400; ++i) {
        MailMessage m = makeMessage("A", quint32(i + 1), QStringLiteral("run %1").arg(i), 1000 + 2 * i);
        if (bare(i)) {
            MailMessageFields f = m.fields();
            f.snippet = QString();
            m = MailMessage(f);
        }
        folder.messages.append(m);
    }
    const auto written = buildWritesWhatSavesWrite(
        [&](MailCache &cache) {
            cache.saveListing(folder, "A", "acc");
            cache.waitForQueue();
        },
        false);
    ASSERT_EQ(written.size(), 400u);
    for (const QStringList &row : written) {
        const int i = row[0].section(QLatin1Char('|'), 1).toInt() - 1;
        EXPECT_EQ(row[2], bare(i) ? QStringLiteral("1") : QStringLiteral("0")) << row[0].toStdString();
    }
}

// A build over more folders than it keeps the places of, whose messages
// take turns by date and were stored newest first, folder by folder, in
// batches of any length: each document is its own message's (the texts and
// stamp a save writes), in its own folder and account, numbered by its date.
TEST_F(SearchIndexTest, ABuildOverManyFoldersTakingTurnsPlacesEachDocumentWithItsMessage)
{
    constexpr int folders = 70, perFolder = 3;
    const auto account = [](int f) { return QStringLiteral("acc-%1").arg(f % 3); };
    const auto seconds = [](int f, int k) { return 5000 + 2 * (k * folders + f); };
    const auto written = buildWritesWhatSavesWrite(
        [&](MailCache &cache) {
            for (int f = 0; f < folders; ++f) {
                MailCache::Folder folder;
                const QString id = QStringLiteral("F%1").arg(f);
                for (int k = perFolder - 1; k >= 0; --k)
                    folder.messages.append(makeMessage(id, quint32(k + 1), QStringLiteral("turn %1 %2").arg(f).arg(k), seconds(f, k), account(f)));
                cache.saveListing(folder, id, account(f));
            }
            cache.waitForQueue();
        },
        false);
    EXPECT_EQ(written.size(), std::size_t(folders * perFolder));
    MailDatabase db(dbPath(), true);
    auto st = db.prepare(QStringLiteral("SELECT d.id, p.folder, p.account, d.doc FROM search_docs d "
                                        "JOIN search_places p ON p.place = d.place"));
    int rows = 0;
    while (st.step()) {
        ++rows;
        const QString id = st.text(0);
        SCOPED_TRACE(id.toStdString());
        const QString folder = id.section(QLatin1Char('|'), 0, 0);
        const int f = folder.mid(1).toInt(), k = id.section(QLatin1Char('|'), 1).toInt() - 1;
        EXPECT_EQ(st.text(1), folder);
        EXPECT_EQ(st.text(2), account(f));
        EXPECT_EQ(st.integer(3), qint64(seconds(f, k)) * 1000);
    }
    EXPECT_EQ(rows, folders * perFolder);
}

// The same with long stored bodies, made into text on other threads while
// the build's batches read on the connection: every document takes its own
// message's body, folded where it holds a dotless i, beside header texts
// read from rows of every length.
TEST_F(SearchIndexTest, AWholeIndexBuildOverLongBodiesWritesTheDocumentsTheirSavesWrite)
{
    const auto messages = mixedMessages(300, QStringLiteral("A"), 23, false);
    std::mt19937 rng(5);
    std::vector<std::optional<RemoteBody>> bodies;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i % 3 == 2) {
            bodies.emplace_back();
            continue;
        }
        QString text;
        for (int n = 200 + int(rng() % 400); n > 0; --n)
            text += (rng() % 9 ? QStringLiteral("word%1 ").arg(rng() % 50) : QStringLiteral("Kırmızı "));
        bodies.emplace_back(i % 3 ? makeBody(QString(), QStringLiteral("<p>") + text + QStringLiteral("</p>")) : makeBody(text));
    }
    MailCache::Folder folder;
    folder.messages = QList<MailMessage>(messages.begin(), messages.end());
    const auto save = [&](MailCache &cache) {
        cache.saveListing(folder, "A", "acc");
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (bodies[i])
                cache.saveBody(*bodies[i], messages[i], Date::now());
        cache.waitForQueue();
    };
    const auto written = buildWritesWhatSavesWrite(save, true);
    EXPECT_EQ(written.size(), messages.size());
    EXPECT_GT(std::count_if(written.begin(), written.end(), [](const QStringList &row) { return !row[8].isEmpty(); }), 100);
}

TEST_F(SearchIndexTest, BodyTextComesFromTextElseFromHtmlAndIsCapped)
{
    EXPECT_EQ(MailCache::searchBodyText(QStringLiteral("  hello\n"), QStringLiteral("<p>ignored</p>")), QStringLiteral("hello"));
    EXPECT_EQ(MailCache::searchBodyText(QStringLiteral(" \n\t"), QStringLiteral("<p>from <b>html</b></p>")),
              QStringLiteral("from html"));
    EXPECT_EQ(MailCache::searchBodyText(std::nullopt, std::nullopt), QString());
    const QString longText(20000, QLatin1Char('a'));
    EXPECT_EQ(MailCache::searchBodyText(longText, std::nullopt).size(), 16000);
    // Characters, not code units: each "é" here is two code units.
    QString accents;
    for (int i = 0; i < 16001; ++i)
        accents += QStringLiteral("e\u0301");
    EXPECT_EQ(MailCache::searchBodyText(accents, std::nullopt).size(), 32000);
}

TEST_F(SearchIndexTest, DocumentIdsFollowTheDateWindows)
{
    auto cache = open(true);
    MailCache::Folder f;
    for (quint32 uid = 1; uid <= 3; ++uid)
        f.messages.append(makeMessage("F", uid, QStringLiteral("same second %1").arg(uid), 1000.7));
    f.messages.append(makeMessage("F", 10, "before 1970", -0.5));
    f.messages.append(makeMessage("F", 11, "far future", 1e12));
    f.messages.append(makeMessage("F", 12, "far past", -1e12));
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(docOf("F|1"), 1000000);
    EXPECT_EQ(docOf("F|2"), 1000001);
    EXPECT_EQ(docOf("F|3"), 1000002);
    EXPECT_EQ(docOf("F|10"), -1000);
    EXPECT_EQ(docOf("F|11"), 100000000000000);
    EXPECT_EQ(docOf("F|12"), -100000000000000);
}

TEST_F(SearchIndexTest, AFullSecondPlacesTheNextDocumentAfterAll)
{
    auto cache = open(true);
    // A later document is stored first, so that "after all" is neither the
    // next second's window nor one past the full window.
    MailCache::Folder later;
    later.messages.append(makeMessage("G", 5000, "later one", 900));
    cache->saveListing(later, "G", "acc");
    MailCache::Folder f;
    for (quint32 uid = 1; uid <= 1001; ++uid)
        f.messages.append(makeMessage("F", uid, QStringLiteral("m%1").arg(uid), 500));
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(docOf("G|5000"), 900000);
    EXPECT_EQ(docOf("F|1"), 500000);
    EXPECT_EQ(docOf("F|1000"), 500999);
    EXPECT_EQ(docOf("F|1001"), 900001);
}

TEST_F(SearchIndexTest, DocumentsStayInTheirSecondsWindowWhateverWasWrittenBefore)
{
    // Random saves of two folders over a few seconds, some sharing one: new
    // documents below, among and above the ones before them, documents
    // replaced or removed in the same write. Each save is checked against
    // the listings alone.
    auto cache = open(true);
    std::mt19937 random(133);
    const double seconds[] = {100.1, 100.6, 200.2, 300.9, 50.5};
    std::map<QString, std::pair<double, QString>> listed; // id -> date, subject
    for (int round = 0; round < 40; ++round) {
        for (const char *folder : {"F", "G"}) {
            MailCache::Folder f;
            for (quint32 uid = 1; uid <= 12; ++uid) {
                const QString id = QStringLiteral("%1|%2").arg(QLatin1String(folder)).arg(uid);
                if (random() % 3 == 0) {
                    listed.erase(id);
                    continue;
                }
                auto it = listed.find(id);
                if (it == listed.end() || random() % 4 == 0)
                    it = listed.insert_or_assign(id, std::pair(seconds[random() % 5],
                                                               QStringLiteral("s%1r%2").arg(uid).arg(round))).first;
                f.messages.append(makeMessage(folder, uid, it->second.second, it->second.first));
            }
            std::shuffle(f.messages.begin(), f.messages.end(), random);
            cache->saveListing(f, folder, "acc");
            cache->waitForQueue();
        }
        const auto written = docs();
        ASSERT_EQ(written.size(), listed.size()) << "round " << round;
        for (const auto &[id, doc] : written) {
            const auto it = listed.find(id);
            ASSERT_NE(it, listed.end()) << id.toStdString();
            const qint64 start = qint64(std::floor(it->second.first)) * 1000;
            EXPECT_GE(doc, start) << id.toStdString() << " round " << round;
            EXPECT_LE(doc, start + 999) << id.toStdString() << " round " << round;
            EXPECT_EQ(column("subject", id), it->second.second);
        }
    }
}

TEST_F(SearchIndexTest, DocumentsAreWrittenInRisingIdOrder)
{
    // FTS5 writes its pending terms out whenever a lower rowid follows a
    // higher one; listings come newest first.
    auto cache = open(true);
    {
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("CREATE TABLE written (n INTEGER PRIMARY KEY, doc INTEGER);"
                                  "CREATE TRIGGER note AFTER INSERT ON search_docs BEGIN INSERT INTO written (doc) VALUES (NEW.doc); END;"));
    }
    MailCache::Folder f;
    for (int i = 0; i < 30; ++i)
        f.messages.append(makeMessage("F", quint32(100 - i), QStringLiteral("m%1").arg(i), 1000.9 - i * 0.4));
    // A date that is no number can't be written: that message alone is left
    // out, the rest of the listing is stored.
    f.messages.insert(10, makeMessage("F", 500, "no date", std::nan("")));
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    MailDatabase db(dbPath(), true);
    const auto written = db.query(QStringLiteral("SELECT doc FROM written ORDER BY n"), {}, [](const auto &s) { return s.integer(0); });
    ASSERT_EQ(written.size(), 30u);
    EXPECT_EQ(docOf("F|500"), -1);
    const auto listed = db.query(QStringLiteral("SELECT count(*) FROM messages WHERE folder = 'F'"), {}, [](const auto &s) { return s.integer(0); });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], 30);
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    // Same second, list order kept: the newer listed first gets the lower id.
    EXPECT_EQ(docOf("F|100"), 1000000);
    EXPECT_EQ(docOf("F|99"), 1000001);
    EXPECT_EQ(docOf("F|98"), 1000002);
    EXPECT_EQ(docOf("F|97"), 999000);
}

TEST_F(SearchIndexTest, AListingWriteThatFailsPartwayKeepsThePreviousListingAndDocuments)
{
    auto cache = open(true);
    MailCache::Folder before;
    before.uidValidity = 7;
    before.total = 2;
    before.messages = {makeMessage("F", 2, "kept two"), makeMessage("F", 1, "kept one")};
    cache->saveListing(before, "F", "acc");
    cache->saveBody(makeBody(QStringLiteral("body of one")), before.messages[1], Date::now());
    cache->waitForQueue();
    const auto docsBefore = docs();

    MailCache::Folder after;
    after.uidValidity = 7;
    after.total = 3;
    after.messages = {makeMessage("F", 5, "new five"), makeMessage("F", 4, "new four"), makeMessage("F", 3, "new three")};
    struct Case {
        const char *name;
        const char *trigger;
    } cases[] = {
        {"a message row", "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.id = 'F|4' BEGIN SELECT RAISE(ABORT, 'refused'); END;"},
        {"a search document", "CREATE TRIGGER refuse BEFORE INSERT ON search_docs WHEN NEW.id = 'F|4' BEGIN SELECT RAISE(ABORT, 'refused'); END;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            MailDatabase db(dbPath(), false);
            db.execute(QString::fromLatin1(c.trigger));
        }
        LogCapture log(LogCapture::Lines::all);
        cache->saveListing(after, "F", "acc");
        cache->waitForQueue();
        EXPECT_EQ(log.count(QStringLiteral("cache: could not write a folder's listing: refused")), 1)
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(cache->listing("F", "acc"), before);
        EXPECT_EQ(docs(), docsBefore);
        EXPECT_EQ(column("body", "F|1"), QStringLiteral("body of one"));
        EXPECT_EQ(cache->search(QStringLiteral("kept"), QStringLiteral("{subject sender recipients} : kept"), 10).size(), 2u);
        EXPECT_TRUE(cache->search(QStringLiteral("new"), QStringLiteral("{subject sender recipients} : new"), 10).empty());
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TRIGGER refuse"));
    }
    // Once nothing refuses, the same write goes through whole.
    cache->saveListing(after, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(cache->listing("F", "acc"), after);
    EXPECT_EQ(docs().size(), 3u);
}

TEST_F(SearchIndexTest, DocumentsFollowTheStoredListing)
{
    auto cache = open(true);
    MailCache::Folder f;
    f.messages = {makeMessage("F", 1, "alpha", 100), makeMessage("F", 2, "beta", 100), makeMessage("F", 3, "gamma", 200)};
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    const auto before = docs();
    ASSERT_EQ(before.size(), 3u);

    // Unchanged: nothing is rewritten.
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(docs(), before);

    // A changed subject replaces only that document, in the same second's window.
    MailCache::Folder changed = f;
    changed.messages[0].update([](MailMessageFields &m) { m.subject = QStringLiteral("alpha two"); });
    cache->saveListing(changed, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(docOf("F|1"), 100002);
    EXPECT_EQ(docOf("F|2"), 100001);
    EXPECT_EQ(column("subject", "F|1"), QStringLiteral("alpha two"));

    // A message that left the folder loses its document.
    MailCache::Folder fewer;
    fewer.messages = {changed.messages[0], changed.messages[2]};
    cache->saveListing(fewer, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(docOf("F|2"), -1);
    EXPECT_EQ(docs().size(), 2u);

    // A message listed in a new folder moves its document there.
    MailCache::Folder g;
    g.messages = {changed.messages[2]};
    cache->saveListing(g, "G", "acc");
    cache->waitForQueue();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs d JOIN search_places p ON p.place = d.place "
                                    "WHERE d.id = 'F|3' AND p.folder = 'G'")),
              1);
    EXPECT_EQ(docs().size(), 2u);
}

// Leaf pages FTS5 has written out of pending terms into new segments, from
// the count its structure record keeps: each statement of a transaction
// that follows pending terms writes them out as a segment of its own.
static qint64 indexPagesWritten(MailDatabase &db, const QString &table)
{
    auto st = db.prepare(QStringLiteral("SELECT block FROM %1_data WHERE id = 10").arg(table));
    if (!st.step())
        return 0;
    const QByteArray block = st.bytes(0).value_or(QByteArray());
    qsizetype at = 4; // past the cookie: the levels, the segments, then the count
    qint64 value = 0;
    for (int field = 0; field < 3; ++field) {
        value = 0;
        for (int i = 0; i < 9 && at < block.size(); ++i) {
            const auto byte = quint8(block[at++]);
            if (i == 8) {
                value = (value << 8) | byte;
                break;
            }
            value = (value << 7) | (byte & 0x7f);
            if (!(byte & 0x80))
                break;
        }
    }
    return value;
}

// Archiving a screenful takes its documents out in a few statements, not
// one each: a segment per document and their merges rewrote the whole
// index. The search answers as before, and the index stays whole.
TEST_F(SearchIndexTest, ManyMessagesMovedInOneSaveLeaveTheirFolderInFewIndexWrites)
{
    auto cache = open(true);
    constexpr int count = 900;
    constexpr int moved = 450; // more than one chunk of a statement's list
    MailCache::Folder inbox;
    for (int i = 1; i <= count; ++i)
        inbox.messages.append(makeMessage("Inbox", quint32(i), QStringLiteral("word%1 common").arg(i), 1700000000 + i));
    cache->saveListing(inbox, "Inbox", "acc");
    cache->waitForQueue();
    const auto pagesWritten = [&] {
        MailDatabase db(dbPath(), true);
        return std::make_pair(indexPagesWritten(db, QStringLiteral("search")),
                              indexPagesWritten(db, QStringLiteral("search_headers")));
    };
    const auto before = pagesWritten();

    MailCache::Folder kept, archive;
    for (int i = 1; i <= count; ++i)
        (i % 2 ? archive : kept).messages.append(i % 2 ? makeMessage("Archive", quint32(i), QStringLiteral("word%1 common").arg(i),
                                                                     1700000000 + i)
                                                       : inbox.messages[i - 1]);
    ASSERT_EQ(archive.messages.size(), qsizetype(moved));
    cache->saveListing(kept, "Inbox", "acc");
    cache->waitForQueue();
    const auto after = pagesWritten();
    EXPECT_LT(after.first - before.first, 20) << "pages of the whole index";
    EXPECT_LT(after.second - before.second, 20) << "pages of the header index";
    cache->saveListing(archive, "Archive", "acc");
    cache->waitForQueue();

    const auto folders = [&](const QString &word) {
        std::multiset<QString> out;
        for (const auto &hit : cache->search(word, QStringLiteral("{subject sender recipients} : ") + word, 2 * count))
            out.insert(hit.folderID + QLatin1Char(' ') + hit.id);
        return out;
    };
    EXPECT_EQ(folders(QStringLiteral("word7")), (std::multiset<QString>{QStringLiteral("Archive Archive|7")}));
    EXPECT_EQ(folders(QStringLiteral("word8")), (std::multiset<QString>{QStringLiteral("Inbox Inbox|8")}));
    const auto all = folders(QStringLiteral("common"));
    EXPECT_EQ(all.size(), std::size_t(count));
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const QString &hit) { return hit.startsWith(QStringLiteral("Inbox Inbox|")); }),
              count - moved);
    EXPECT_EQ(docs().size(), std::size_t(count));
    MailDatabase db(dbPath(), false);
    EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) FROM search_docs d JOIN search_places p ON p.place = d.place "
                                      "WHERE p.folder = 'Inbox' AND CAST(substr(d.id, 7) AS INTEGER) % 2 = 1"),
                       {}, [](const auto &st) { return st.integer(0); }),
              std::vector<qint64>{0});
    for (const char *table : {"search", "search_headers"})
        EXPECT_NO_THROW(db.run(QStringLiteral("INSERT INTO %1 (%1) VALUES ('integrity-check')").arg(QLatin1String(table))))
            << table;
}

// Documents are looked up by their ids' keys, and two ids of one key are
// told apart by their texts: a document of another id that shares a
// message's key (written here by another connection, in another folder) is
// neither replaced, nor removed, nor given the message's body with it.
TEST_F(SearchIndexTest, ADocumentSharingAnotherIdsKeyIsToldApartByItsId)
{
    auto cache = open(true);
    MailCache::Folder f;
    for (quint32 uid = 1; uid <= 3; ++uid)
        f.messages.append(makeMessage("F", uid, QStringLiteral("alpha %1").arg(uid)));
    cache->saveListing(f, "F", "acc");
    settle(*cache);
    {
        MailDatabase db(dbPath(), false);
        db.run(QStringLiteral("INSERT INTO search (rowid, subject, sender, recipients, preview, body, folded) "
                              "VALUES (5, 'stranger', '', '', '', 'its own body', '')"));
        db.run(QStringLiteral("INSERT INTO search_places (folder, account) VALUES ('G', 'acc2')"));
        db.run(QStringLiteral("INSERT INTO search_docs (doc, key, id, place, stamp) VALUES (5, ?, 'G|9', "
                              "(SELECT place FROM search_places WHERE folder = 'G'), 0)"),
               {MailDatabase::Value::integer(MailCache::documentKey(u"F|2"))});
    }
    const auto stranger = [this] {
        return scalar(QStringLiteral("SELECT count(*) FROM search_docs d JOIN search_places p ON p.place = d.place "
                                     "WHERE d.doc = 5 AND d.id = 'G|9' AND p.folder = 'G'"));
    };
    // Its body read for the message: only the message's own.
    cache->saveBody(makeBody(QStringLiteral("body of two")), f.messages[1], Date::now());
    settle(*cache);
    EXPECT_EQ(cache->searchBodies({QStringLiteral("F|2")}), (QHash<QString, QString>{{QStringLiteral("F|2"), QStringLiteral("body of two")}}));
    EXPECT_EQ(column("body", "G|9"), QStringLiteral("its own body"));
    // The message changed, then gone from its folder.
    MailCache::Folder changed = f;
    changed.messages[1].update([](MailMessageFields &m) { m.subject = QStringLiteral("alpha changed"); });
    cache->saveListing(changed, "F", "acc");
    settle(*cache);
    EXPECT_EQ(column("subject", "F|2"), QStringLiteral("alpha changed"));
    EXPECT_EQ(stranger(), 1);
    MailCache::Folder fewer;
    fewer.messages = {changed.messages[0], changed.messages[2]};
    cache->saveListing(fewer, "F", "acc");
    settle(*cache);
    EXPECT_EQ(docOf("F|2"), -1);
    EXPECT_EQ(stranger(), 1);
    EXPECT_EQ(column("subject", "G|9"), QStringLiteral("stranger"));
    EXPECT_EQ(column("body", "G|9"), QStringLiteral("its own body"));
}

TEST_F(SearchIndexTest, BodiesFillTheirDocumentAndFoldTheDotlessI)
{
    auto cache = open(true);
    MailCache::Folder f;
    f.messages = {makeMessage("F", 1, "one"), makeMessage("F", 2, "two"), makeMessage("F", std::nullopt, "three")};
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(column("body", "F|1"), QString());
    cache->saveBody(makeBody(QStringLiteral("Işık yandı")), f.messages[0], Date::now());
    cache->saveBody(makeBody(QStringLiteral("  "), QStringLiteral("<div>only <i>html</i></div>")), f.messages[1], Date::now());
    cache->waitForQueue();
    EXPECT_EQ(column("body", "F|1"), QStringLiteral("Işık yandı"));
    EXPECT_EQ(column("folded", "F|1"), QStringLiteral("Işik yandi"));
    EXPECT_EQ(column("body", "F|2"), QStringLiteral("only html"));
    EXPECT_EQ(column("folded", "F|2"), QString());
    EXPECT_EQ(column("body", "F|local-three"), QString());

    // A document written after the body was stored picks it up.
    MailCache::Folder g;
    g.messages = {f.messages[0]};
    cache->saveListing(g, "G", "acc");
    cache->waitForQueue();
    EXPECT_EQ(column("body", "F|1"), QStringLiteral("Işık yandı"));
}

TEST_F(SearchIndexTest, AWholeIndexBuildTakesEachMessagesOwnStoredBody)
{
    // Stored before the build: the build reads a body beside its message's
    // row, and must take the one stored under the message's own key even
    // where the row's folder and UID name another message's body.
    open(true).reset();
    {
        auto cache = open(false);
        MailCache::Folder f;
        f.messages = {makeMessage("F", 1, "one"), makeMessage("F", 2, "two"), makeMessage("F", std::nullopt, "three"),
                      makeMessage("F", 4, "four")};
        cache->saveListing(f, "F", "acc");
        MailCache::Folder g; // a message of F listed in G beside G's own of the same UID
        g.messages = {makeMessage("F", 5, "five of F"), makeMessage("G", 5, "five of G")};
        cache->saveListing(g, "G", "acc");
        cache->saveBody(makeBody(QStringLiteral("Işık yandı")), f.messages[0], Date::now());
        cache->saveBody(makeBody(QStringLiteral("  "), QStringLiteral("<div>only <i>html</i></div>")), f.messages[1], Date::now());
        cache->saveBody(makeBody(QStringLiteral("body of f five")), g.messages[0], Date::now());
        cache->saveBody(makeBody(QStringLiteral("body of g five")), g.messages[1], Date::now());
        cache->waitForQueue();
    }
    {
        MailDatabase db(dbPath(), false);
        db.run(QStringLiteral("UPDATE search_meta SET value = 0 WHERE key = 'built'"));
    }
    auto cache = open(true);
    settle(*cache);
    EXPECT_EQ(docs().size(), 6u);
    EXPECT_EQ(column("body", "F|1"), QStringLiteral("Işık yandı"));
    EXPECT_EQ(column("folded", "F|1"), QStringLiteral("Işik yandi"));
    EXPECT_EQ(column("body", "F|2"), QStringLiteral("only html"));
    EXPECT_EQ(column("body", "F|local-three"), QString());
    EXPECT_EQ(column("body", "F|4"), QString());
    EXPECT_EQ(column("body", "F|5"), QStringLiteral("body of f five"));
    EXPECT_EQ(column("body", "G|5"), QStringLiteral("body of g five"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT bare FROM search_docs WHERE id = 'F|4'")), 0); // a preview
}

TEST_F(SearchIndexTest, WholeIndexIsBuiltInBatchesOnceAndResumedAfterAnInterruption)
{
    {
        auto cache = open(false); // listings stored without the index
        for (const auto &[folder, count] : std::vector<std::pair<QString, int>>{{"A", 250}, {"B", 100}, {"C", 0}}) {
            MailCache::Folder f;
            for (int i = 1; i <= count; ++i)
                f.messages.append(makeMessage(folder, quint32(i), QStringLiteral("word%1 %2").arg(i).arg(folder)));
            cache->saveListing(f, folder, "acc");
        }
        cache->waitForQueue();
    }
    {
        LogCapture log(LogCapture::Lines::all);
        auto cache = open(true);
        settle(*cache);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 350);
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'")), 1);
        EXPECT_EQ(log.count(QStringLiteral("cache: search index made over 350 messages in")), 1)
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(cache->search(QStringLiteral("word250"), QStringLiteral("{subject sender recipients} : word250"), 5).size(), 1u);
    }
    {
        LogCapture log(LogCapture::Lines::all);
        auto cache = open(true);
        settle(*cache);
        EXPECT_EQ(log.count(QStringLiteral("search index made")), 0);
    }
}

TEST_F(SearchIndexTest, ABatchThatCannotBeWrittenIsSkippedAndTheNextOpeningFillsTheGap)
{
    storeUnindexedFolder(250);
    {
        MailDatabase db(dbPath(), false);
        // The second batch (offset 100) fails to write, as when another process holds the file too long.
        db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON search_docs WHEN NEW.id = 'A|150' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    {
        LogCapture log(LogCapture::Lines::all);
        auto cache = open(true);
        settle(*cache);
        EXPECT_EQ(log.count(QStringLiteral("cache: could not write the search index: refused")), 1)
            << log.lines().join('\n').toStdString();
        // The batch after the failed one is still indexed, and the build is not taken as finished.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 150);
        EXPECT_GT(docOf(QStringLiteral("A|250")), 0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'")), 0);
    }
    {
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TRIGGER refuse"));
    }
    auto cache = open(true);
    settle(*cache);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 250);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'")), 1);
}

TEST_F(SearchIndexTest, MergingAndSegmentSizesSetForABuildComeBackWhenTheBuildEndsEarly)
{
    // FTS5's defaults where its config table has no row: merging at 4, pending terms written out past 1 MB,
    // a level merged at once when it holds 16 segments.
    const QList<qint64> defaults{4, 1024 * 1024, 4, 1024 * 1024, 16, 16};
    auto settings = [this] {
        return QList<qint64>{
            scalar(QStringLiteral("SELECT coalesce((SELECT v FROM search_config WHERE k = 'automerge'), 4)")),
            scalar(QStringLiteral("SELECT coalesce((SELECT v FROM search_config WHERE k = 'hashsize'), 1048576)")),
            scalar(QStringLiteral(
                "SELECT coalesce((SELECT v FROM search_headers_config WHERE k = 'automerge'), 4)")),
            scalar(QStringLiteral(
                "SELECT coalesce((SELECT v FROM search_headers_config WHERE k = 'hashsize'), 1048576)")),
            scalar(QStringLiteral("SELECT coalesce((SELECT v FROM search_config WHERE k = 'crisismerge'), 16)")),
            scalar(QStringLiteral(
                "SELECT coalesce((SELECT v FROM search_headers_config WHERE k = 'crisismerge'), 16)"))};
    };
    storeUnindexedFolder(1000);
    {
        // Quitting once the build has begun (ten batches to go through).
        auto cache = std::make_unique<MailCache>(cacheRoot(), true);
        cache->queue().runBlocking([] {});
        cache.reset();
        EXPECT_EQ(settings(), defaults);
    }
    {
        // A crash between marking the index built and setting them back.
        auto cache = open(true);
        settle(*cache);
        cache.reset();
        MailDatabase db(dbPath(), false);
        db.run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('automerge', 0)"));
        db.run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('hashsize', 16777216)"));
        db.run(QStringLiteral("INSERT INTO search_headers (search_headers, rank) VALUES ('hashsize', 16777216)"));
        db.run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('crisismerge', 256)"));
        db.run(QStringLiteral("INSERT INTO search_headers (search_headers, rank) VALUES ('crisismerge', 256)"));
    }
    auto reopened = open(true);
    EXPECT_EQ(settings(), defaults);
    reopened.reset();
    {
        // The same for the header index's merging alone.
        MailDatabase db(dbPath(), false);
        db.run(QStringLiteral("INSERT INTO search_headers (search_headers, rank) VALUES ('automerge', 0)"));
    }
    auto cache = open(true);
    EXPECT_EQ(settings(), defaults);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'")), 1);
}

namespace {

// Transactions committed since the write-ahead log last started over: its
// frames that end a commit (a non-zero database size) and carry the log's
// current salts.
int walCommits(const QString &walPath)
{
    QFile f(walPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wal = f.readAll();
    const auto be32 = [&](qsizetype at) {
        return quint32(quint8(wal[at])) << 24 | quint32(quint8(wal[at + 1])) << 16 | quint32(quint8(wal[at + 2])) << 8
            | quint32(quint8(wal[at + 3]));
    };
    constexpr qsizetype header = 32, frameHeader = 24;
    if (wal.size() < header)
        return 0;
    const quint32 pageSize = be32(8), salt1 = be32(16), salt2 = be32(20);
    int commits = 0;
    for (qsizetype at = header; at + frameHeader + qsizetype(pageSize) <= wal.size(); at += frameHeader + pageSize) {
        if (be32(at + 8) != salt1 || be32(at + 12) != salt2)
            break;
        if (be32(at + 4) != 0)
            ++commits;
    }
    return commits;
}

} // namespace

TEST_F(SearchIndexTest, AFirstBuildWritesManyBatchesPerTransaction)
{
    // 1,000 messages are ten batches; nothing else waits on the queue.
    storeUnindexedFolder(1000);
    auto cache = std::make_unique<MailCache>(cacheRoot(), true);
    ASSERT_TRUE(waitUntil([&] { return cache->searchIndexReady(); }, 60s));
    const int commits = walCommits(dbPath() + QStringLiteral("-wal"));
    EXPECT_GT(commits, 0);
    // The opening's own writes, a stretch or two of batches, the merge and the end.
    EXPECT_LT(commits, 10);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 1000);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'")), 1);
    EXPECT_EQ(cache->search(QStringLiteral("word777"), QStringLiteral("{subject sender recipients} : word777"), 5).size(), 1u);
}

// A VFS over the default one that counts the temporary files opened: SQLite's
// sorter writes each run of an index's keys but the last to one.
struct TempFileCountingVfs {
    sqlite3_vfs vfs{};
    static inline sqlite3_vfs *base = nullptr;
    static inline std::atomic<int> tempFiles{0};
    TempFileCountingVfs()
    {
        base = sqlite3_vfs_find(nullptr);
        vfs = *base;
        vfs.zName = "qb-counting-temp-files";
        vfs.pNext = nullptr;
        vfs.xOpen = [](sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags) {
            if (flags & SQLITE_OPEN_TEMP_JOURNAL)
                ++tempFiles;
            return base->xOpen(base, name, file, flags, outFlags);
        };
        sqlite3_vfs_register(&vfs, 0);
    }
    ~TempFileCountingVfs() { sqlite3_vfs_unregister(&vfs); }
};

TEST_F(SearchIndexTest, TheKeysOfABuildThatKeepsItsWideCacheSortInOneRunOfTheNarrowOne)
{
    // A build that sorts its keys in one run anyway makes its document
    // indexes in its wide cache: the narrow one would have sorted them in
    // one run too. Documents as a build writes them: keys of 64 bits and
    // numbers made of dates. Many more documents take several runs, which
    // shows the count sees the runs.
    qsizetype most = 1;
    while (MailCacheSearchIndex::sortsInOneRun(most * 2))
        most *= 2;
    for (qsizetype step = most / 2; step > 0; step /= 2)
        if (MailCacheSearchIndex::sortsInOneRun(most + step))
            most += step;
    ASSERT_GT(most, 10000);
    ASSERT_FALSE(MailCacheSearchIndex::sortsInOneRun(most + 1));
    const TempFileCountingVfs counting;
    for (const qsizetype documents : {most, most * 3}) {
        SCOPED_TRACE(documents);
        const QString path = root() + QStringLiteral("/sort-%1.sqlite").arg(documents);
        sqlite3 *handle = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  counting.vfs.zName),
                  SQLITE_OK);
        const auto closing = qScopeGuard([&] { sqlite3_close(handle); });
        const auto run = [&](const char *sql) { ASSERT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
        run("CREATE TABLE docs (doc INTEGER PRIMARY KEY, key INTEGER NOT NULL, id TEXT NOT NULL, place INTEGER NOT NULL, "
            "stamp INTEGER NOT NULL, bare INTEGER NOT NULL DEFAULT 0); BEGIN");
        sqlite3_stmt *insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle, "INSERT INTO docs (doc, key, id, place, stamp) VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr),
                  SQLITE_OK);
        std::mt19937_64 random(7);
        for (qsizetype i = 0; i < documents; ++i) {
            const QByteArray id = QByteArray("<") + QByteArray::number(i) + "@example.com>|INBOX";
            sqlite3_bind_int64(insert, 1, 1562092566000 + qint64(i) * 1000);
            sqlite3_bind_int64(insert, 2, qint64(random()));
            sqlite3_bind_text(insert, 3, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, i % 40 + 1);
            sqlite3_bind_int64(insert, 5, qint64(random()));
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        run("COMMIT");
        run(QStringLiteral("PRAGMA cache_size = -%1").arg(MailCacheSearchIndex::indexSortKiB).toUtf8().constData());
        TempFileCountingVfs::tempFiles = 0;
        run("CREATE INDEX docs_key ON docs(key); CREATE INDEX docs_place ON docs(place)");
        if (documents == most)
            EXPECT_EQ(TempFileCountingVfs::tempFiles, 0);
        else
            EXPECT_GT(TempFileCountingVfs::tempFiles, 0);
    }
}

TEST_F(SearchIndexTest, WritesQueuedDuringABuildRunBetweenItsBatches)
{
    storeUnindexedFolder(3000);
    auto cache = std::make_unique<MailCache>(cacheRoot(), true);
    // Queued as the build starts: it runs after a batch, not after the build.
    bool builtWhenRun = true;
    qint64 indexedWhenRun = -1;
    cache->queue().runBlocking([&] {
        builtWhenRun = cache->searchIndexReady();
        indexedWhenRun = scalar(QStringLiteral("SELECT count(*) FROM search_docs"));
    });
    EXPECT_FALSE(builtWhenRun);
    EXPECT_LE(indexedWhenRun, 100);
    MailCache::Folder later;
    later.messages = {makeMessage("B", 1, QStringLiteral("written meanwhile"))};
    cache->saveListing(later, "B", "acc");
    ASSERT_TRUE(waitUntil([&] { return cache->searchIndexReady(); }, 60s));
    cache->waitForQueue();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 3001);
    EXPECT_EQ(cache->search(QStringLiteral("meanwhile"), QStringLiteral("{subject sender recipients} : meanwhile"), 5).size(), 1u);
}

TEST_F(SearchIndexTest, ABuildLeavesNoReadOfTheFileOpenBetweenItsStretches)
{
    // Between two stretches the whole log can be copied into the file and
    // emptied: no read the build made of its rows is left holding it back.
    storeUnindexedFolder(3000);
    auto cache = std::make_unique<MailCache>(cacheRoot(), true);
    qint64 indexedWhenRun = -1, busy = -1, framesLeft = -1;
    cache->queue().runBlocking([&] {
        indexedWhenRun = scalar(QStringLiteral("SELECT count(*) FROM search_docs"));
        MailDatabase db(dbPath(), false);
        auto st = db.prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (st.step()) {
            busy = st.integer(0);
            framesLeft = st.integer(1);
        }
    });
    EXPECT_GT(indexedWhenRun, 0);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(framesLeft, 0);
    settle(*cache);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 3000);
    EXPECT_EQ(cache->search(QStringLiteral("word2999"), QStringLiteral("{subject sender recipients} : word2999"), 5).size(), 1u);
}

namespace {

// Called by a trigger as the build writes one chosen document: notes how
// many documents the index holds then, and queues a job behind the build.
struct BuildProbe {
    std::latch opened{1}; // the cache is there to queue on
    std::atomic<MailCache *> cache{nullptr};
    std::function<void()> job;
    qint64 indexedAtQueueing = -1;
};
BuildProbe *buildProbe = nullptr;

qint64 countOn(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

void probeFunction(sqlite3_context *context, int, sqlite3_value **)
{
    buildProbe->indexedAtQueueing = countOn(sqlite3_context_db_handle(context), "SELECT count(*) FROM search");
    buildProbe->opened.wait();
    buildProbe->cache.load()->queue().post(buildProbe->job);
    sqlite3_result_null(context);
}

int addProbeFunction(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    return sqlite3_create_function(db, "build_probe", 0, SQLITE_UTF8, nullptr, probeFunction, nullptr, nullptr);
}

} // namespace

TEST_F(SearchIndexTest, AWriteQueuedDuringABuildWaitsForOneBatchOfDocumentsAtMost)
{
    // Ten batches in date order (one date, then the listing's order): the
    // job is queued as the fifth batch is written, and runs once the batch
    // is in. What the index took in meanwhile is that batch's rest, not
    // every document the stretch had read so far.
    storeUnindexedFolder(1000);
    BuildProbe probe;
    qint64 indexedWhenRun = -1, documentsWhenRun = -1;
    std::atomic<bool> ran = false;
    probe.job = [&] {
        indexedWhenRun = scalar(QStringLiteral("SELECT count(*) FROM search"));
        documentsWhenRun = scalar(QStringLiteral("SELECT count(*) FROM search_docs"));
        ran = true;
    };
    buildProbe = &probe;
    const auto entry = reinterpret_cast<void (*)()>(addProbeFunction);
    ASSERT_EQ(sqlite3_auto_extension(entry), SQLITE_OK);
    {
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("CREATE TRIGGER probe AFTER INSERT ON search_docs WHEN NEW.id = 'A|450' "
                                  "BEGIN SELECT build_probe(); END"));
    }
    auto cache = std::make_unique<MailCache>(cacheRoot(), true);
    probe.cache = cache.get();
    probe.opened.count_down();
    // Polled: a job waiting on the queue (as waitForQueue's) ends a stretch at every batch.
    const bool built = waitUntil([&] { return cache->searchIndexReady(); }, 60s);
    cache->waitForQueue();
    sqlite3_cancel_auto_extension(entry);
    buildProbe = nullptr;
    ASSERT_TRUE(built);
    ASSERT_TRUE(ran);
    EXPECT_GE(probe.indexedAtQueueing, 0);
    EXPECT_GE(indexedWhenRun, 450);
    EXPECT_LE(indexedWhenRun - probe.indexedAtQueueing, 100);
    EXPECT_EQ(documentsWhenRun, indexedWhenRun);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search")), 1000);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'")), 1);
}

TEST_F(SearchIndexTest, AFirstBuildTakesInDocumentsWrittenMeanwhileByThisCacheOrAnother)
{
    // A build over an index without documents looks none up, until one is
    // written beside it: by the cache's own listing save between its
    // batches, or by another connection to the file.
    const std::vector<std::pair<const char *, std::function<void(MailCache &)>>> meanwhile{
        {"the same listing saved again",
         [](MailCache &cache) {
             MailCache::Folder f;
             for (int i = 1; i <= 3000; ++i)
                 f.messages.append(makeMessage("A", quint32(i), QStringLiteral("word%1").arg(i)));
             cache.saveListing(f, "A", "acc"); // queued behind the build's next stretch
         }},
        {"a document written by another connection",
         [this](MailCache &) {
             MailDatabase db(dbPath(), false);
             db.run(QStringLiteral("INSERT OR IGNORE INTO search_places (folder, account) VALUES ('A', 'acc')"));
             db.run(QStringLiteral("INSERT INTO search_docs (doc, key, id, place, stamp) VALUES (-5, ?, 'A|3000', "
                                   "(SELECT place FROM search_places WHERE folder = 'A' AND account = 'acc'), 0)"),
                    {MailDatabase::Value::integer(MailCache::documentKey(u"A|3000"))});
         }},
    };
    for (const auto &[what, write] : meanwhile) {
        SCOPED_TRACE(what);
        QDir(cacheRoot()).removeRecursively();
        storeUnindexedFolder(3000);
        LogCapture log(LogCapture::Lines::all);
        auto cache = std::make_unique<MailCache>(cacheRoot(), true);
        qint64 indexedWhenRun = -1;
        cache->queue().runBlocking([&] {
            indexedWhenRun = scalar(QStringLiteral("SELECT count(*) FROM search_docs"));
            write(*cache);
        });
        EXPECT_LE(indexedWhenRun, 100);
        settle(*cache);
        EXPECT_EQ(log.count(QStringLiteral("cache: could not write")), 0) << log.lines().join('\n').toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'")), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 3000);
        EXPECT_GT(docOf(QStringLiteral("A|3000")), 0);
        EXPECT_EQ(cache->search(QStringLiteral("word3000"), QStringLiteral("{subject sender recipients} : word3000"), 5).size(), 1u);
        cache.reset();
    }
}

TEST_F(SearchIndexTest, AFirstBuildTakesInABodyStoredBetweenItsStretches)
{
    // No body is stored as the build begins, so its batches skip reading
    // them; one stored between two stretches must reach its document all
    // the same.
    storeUnindexedFolder(3000);
    auto cache = std::make_unique<MailCache>(cacheRoot(), true);
    qint64 indexedWhenRun = -1;
    const MailMessage last = makeMessage("A", 3000, QStringLiteral("word3000"));
    cache->queue().runBlocking([&] {
        indexedWhenRun = scalar(QStringLiteral("SELECT count(*) FROM search_docs"));
        cache->saveBody(makeBody(QStringLiteral("a quokka in the body")), last, Date::now());
    });
    EXPECT_LE(indexedWhenRun, 100);
    settle(*cache);
    EXPECT_EQ(column("body", "A|3000"), QStringLiteral("a quokka in the body"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 3000);
    EXPECT_EQ(cache->search(QStringLiteral("quokka"), QStringLiteral("{subject sender recipients} : quokka"), 5).size(), 1u);
}

TEST_F(SearchIndexTest, AMessageStoredInSeveralRowsOfOneBatchGetsOneDocumentFromTheLastRow)
{
    // A file changed by hand: the rows of A|6 and A|7 hold the message A|5 too.
    storeUnindexedFolder(10);
    {
        MailDatabase db(dbPath(), false);
        for (const char *row : {"A|6", "A|7"})
            db.run(QStringLiteral("UPDATE messages SET json = CAST(replace(CAST(json AS TEXT), '\"id\":\"%1\"', '\"id\":\"A|5\"') "
                                  "AS BLOB) WHERE id = '%1'")
                       .arg(QLatin1String(row)));
    }
    auto cache = open(true);
    settle(*cache);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 8);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search")), 8); // no text left of the others
    EXPECT_EQ(column("subject", "A|5"), QStringLiteral("word7"));
    EXPECT_EQ(column("subject", "A|6"), QStringLiteral("<none>"));
    EXPECT_EQ(column("subject", "A|4"), QStringLiteral("word4"));
}

// A first build looks for ids met twice by their keys, and each document
// keeps the key of its own id: ids beyond ASCII, one led by a byte-order
// mark (its text made without it), and a message of two rows whose earlier
// row is dropped ahead of the others.
TEST_F(SearchIndexTest, AFirstBuildGivesEachDocumentTheKeyOfItsOwnId)
{
    const QStringList ids{QStringLiteral("A|1"), QStringLiteral("A|2"), QStringLiteral("A|straße 3"), QStringLiteral("A|会議 4"),
                          QString(QChar(0xFEFF)) + QStringLiteral("A|bom 5"), QStringLiteral("A|6")};
    open(true).reset();
    {
        auto cache = open(false);
        MailCache::Folder f;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            MailMessageFields m(ids[i], QStringLiteral("acc"));
            m.folderID = QStringLiteral("A");
            m.uid = quint32(i + 1);
            m.subject = QStringLiteral("word%1").arg(i + 1);
            m.from = MailAddress(QStringLiteral("Ann Example"), QStringLiteral("ann@example.com"));
            m.date = Date::fromSecondsSince1970(1700000000 + double(i));
            f.messages.append(MailMessage(m));
        }
        cache->saveListing(f, "A", "acc");
        cache->waitForQueue();
    }
    {
        // The row of A|2 holds the message A|1 too (a file changed by hand).
        MailDatabase db(dbPath(), false);
        db.run(QStringLiteral("UPDATE messages SET json = CAST(replace(CAST(json AS TEXT), '\"id\":\"A|2\"', '\"id\":\"A|1\"') "
                              "AS BLOB) WHERE id = 'A|2'"));
        db.run(QStringLiteral("UPDATE search_meta SET value = 0 WHERE key = 'built'"));
    }
    auto cache = open(true);
    settle(*cache);
    MailDatabase db(dbPath(), true);
    auto st = db.prepare(QStringLiteral("SELECT d.id, d.key, s.subject FROM search_docs d JOIN search s ON s.rowid = d.doc ORDER BY d.doc"));
    QStringList found;
    while (st.step()) {
        const QString id = st.text(0);
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(st.integer(1), MailCache::documentKey(id));
        found << id + QLatin1Char(' ') + st.text(2);
    }
    EXPECT_EQ(found, (QStringList{QStringLiteral("A|1 word2"), QStringLiteral("A|straße 3 word3"), QStringLiteral("A|会議 4 word4"),
                                  QStringLiteral("A|bom 5 word5"), QStringLiteral("A|6 word6")}));
}

TEST_F(SearchIndexTest, TheTermListIsFilledForAnOlderIndexAndKeptUpToDate)
{
    const auto listed = [this](const char *term) {
        return scalar(QStringLiteral("SELECT count(*) FROM search_terms WHERE term = ?"), {QString::fromUtf8(term)});
    };
    {
        auto cache = open(true);
        MailCache::Folder f;
        f.messages = {makeMessage("A", 1, "Zebrafish notes")};
        cache->saveListing(f, "A", "acc");
        cache->saveBody(makeBody("a quokka"), f.messages[0], Date::now());
        settle(*cache);
    }
    {
        // As an index made before the list was kept has it.
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TABLE search_terms; DELETE FROM search_meta WHERE key = 'terms';"));
    }
    auto cache = open(true);
    settle(*cache);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'terms'")), 1);
    EXPECT_EQ(listed("zebrafish"), 1);
    EXPECT_EQ(listed("quokka"), 1);

    // New documents and bodies bring their terms, folded as the index folds them.
    MailCache::Folder f;
    f.messages = {makeMessage("A", 1, "Zebrafish notes"), makeMessage("A", 2, "Xylophone Café")};
    cache->saveListing(f, "A", "acc");
    cache->saveBody(makeBody("the narwhal"), f.messages[1], Date::now());
    cache->waitForQueue();
    EXPECT_EQ(listed("xylophone"), 1);
    EXPECT_EQ(listed("cafe"), 1);
    EXPECT_EQ(listed("narwhal"), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'search_new%'")), 0); // the scratch table lives in memory
    for (const char *typed : {"xylo", "narw", "zebra"}) {
        const auto query = MailSearchQuery::parse(QString::fromUtf8(typed));
        EXPECT_TRUE(cache->expandedPrefixes(*query.ftsText(false))) << typed;
        EXPECT_EQ(cache->search(query, 10).size(), 1u) << typed;
    }
}

// A typed prefix is read as the words of the term list that begin so: the
// list, read from the index's own pages, must hold the terms the index
// holds, byte for byte, after a first build and when an older index's
// several segments are read: words that share their starts, words longer
// than a page and than the index keeps, texts of every kind.
TEST_F(SearchIndexTest, TheTermListHoldsTheTermsTheIndexHoldsByteForByte)
{
    const auto terms = [this](const char *sql) {
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocabulary USING fts5vocab(main, search, row)"));
        return db.query(QString::fromUtf8(sql), {}, [](const auto &st) { return st.bytes(0).value_or(QByteArray("<none>")); });
    };
    const auto agree = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'terms'")), 1);
        const auto indexed = terms("SELECT term FROM temp.vocabulary ORDER BY term");
        EXPECT_GT(indexed.size(), 3000u);
        EXPECT_EQ(terms("SELECT term FROM search_terms ORDER BY term"), indexed);
    };
    std::mt19937 rng(91);
    QStringList words = {QStringLiteral("caf"), QStringLiteral("cafe"), QStringLiteral("Café"), QStringLiteral("cafeteria"),
                         QStringLiteral("cafeterias"), QStringLiteral("Réunion"), QStringLiteral("Kırmızı"),
                         QStringLiteral("İstanbul"), QStringLiteral("会議"), QStringLiteral("会"), QStringLiteral("😀ok"),
                         QStringLiteral("Größe"), QStringLiteral("x"), QStringLiteral("<p>para</p>"), QStringLiteral("a-b_c"),
                         QString(5000, QLatin1Char('q')) + QStringLiteral("z"), // longer than a page
                         QString(40000, QLatin1Char('w')),                          // longer than a kept term
                         QString(12000, QChar(0x4F1A))};                            // cut inside a character
    for (int i = 0; i < 4000; ++i) {
        QString w;
        for (int n = 1 + int(rng() % 10); n > 0; --n)
            w += QChar(u"abcdefghijklmnopqrstuvwxyz0123456789"[rng() % 36]);
        words.append(w);
    }
    const auto text = [&](int most) {
        QStringList out;
        for (int n = 1 + int(rng() % unsigned(most)); n > 0; --n)
            out.append(words[qsizetype(rng() % unsigned(words.size()))]);
        return out.join(rng() % 2 ? QStringLiteral(" ") : QStringLiteral(", "));
    };
    const auto save = [&](MailCache &cache, const QString &folder, int count) {
        MailCache::Folder f;
        for (int i = 1; i <= count; ++i)
            f.messages.append(makeMessage(folder, quint32(i), text(6), 1.7e9 + 60.0 * i));
        cache.saveListing(f, folder, "acc");
        for (int i = 0; i < count; i += 3)
            cache.saveBody(makeBody(text(40)), f.messages[i], Date::now());
    };
    {
        auto cache = open(false); // listings stored without the index
        save(*cache, QStringLiteral("A"), 1500);
        cache->waitForQueue();
    }
    {
        auto cache = open(true);
        settle(*cache);
        agree("after a first build");
        // Written since, in several segments.
        save(*cache, QStringLiteral("B"), 400);
        cache->waitForQueue();
        save(*cache, QStringLiteral("C"), 400);
        cache->waitForQueue();
        agree("kept by the writes since");
    }
    ASSERT_GT(scalar(QStringLiteral("SELECT count(DISTINCT segid) FROM search_idx")), 1);
    {
        // As an index made before the list was kept has it.
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TABLE search_terms; DELETE FROM search_meta WHERE key = 'terms';"));
    }
    auto cache = open(true);
    settle(*cache);
    agree("filled for an older index");
}

TEST_F(SearchIndexTest, TheHeaderIndexIsCopiedForAnOlderFileAndFollowsEveryChange)
{
    // The same header matches from the header index as from the whole one.
    const auto agree = [this](const char *when) {
        SCOPED_TRACE(when);
        MailDatabase db(dbPath(), true);
        for (const char *match : {"{subject sender recipients} : \"alpha\"", "{subject sender recipients} : \"beta\"*",
                                  "sender : \"ann\"", "subject : \"gamma delta\"", "recipients : \"bob\"",
                                  "{subject sender recipients} : \"al\"*"}) {
            const auto rows = [&](const char *table) {
                return db.query(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? ORDER BY rowid").arg(QLatin1String(table)),
                                {QString::fromUtf8(match)}, [](const auto &st) { return st.integer(0); });
            };
            EXPECT_EQ(rows("search_headers"), rows("search")) << match;
        }
    };
    const auto folder = [](const char *id, int count, const char *subject) {
        MailCache::Folder f;
        for (int i = 1; i <= count; ++i)
            f.messages.append(makeMessage(id, quint32(i), QStringLiteral("%1 %2").arg(QLatin1String(subject)).arg(i),
                                          1.7e9 + 60.0 * i));
        return f;
    };
    {
        auto cache = open(true);
        cache->saveListing(folder("A", 2500, "alpha beta"), "A", "acc");
        cache->saveListing(folder("B", 30, "gamma delta"), "B", "acc");
        settle(*cache);
        agree("made with the documents");
    }
    {
        // As a file made before the header index has it.
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TABLE search_headers; DELETE FROM search_meta WHERE key IN ('headers', 'headers_upto');"));
    }
    auto cache = open(true);
    settle(*cache);
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'headers'")), 1);
    agree("copied at the opening");

    // New subjects, messages gone, a folder removed.
    cache->saveListing(folder("A", 1200, "betamax alpha"), "A", "acc");
    cache->removeFolder("B", "acc");
    cache->waitForQueue();
    agree("after the changes");
    EXPECT_EQ(cache->search(MailSearchQuery::parse(QStringLiteral("subject:betamax")), 5000).size(), 1200u);
}

TEST_F(SearchIndexTest, BareDocumentsOutOfTheHeaderIndexFindWhatAnIndexOfEveryHeaderFinds)
{
    // Random mail, a third of it bare (no preview, no body), searched by
    // every query form at a page and at a full list, against a copy of the
    // same file in the form made before: every document in the header
    // index, no bare marks, as opened by an older file's upgrade.
    std::mt19937 random(78);
    const auto pick = [&](const std::vector<const char *> &from) { return QString::fromUtf8(from[random() % from.size()]); };
    const std::vector<const char *> words = {"re",   "re",    "re",     "alpha",  "beta",  "gamma", "invoice", "payment",
                                             "build", "release", "kernel", "dev", "photo", "club",  "café",    "zurich"};
    const std::vector<const char *> bodyWords = {"quokka", "narwhal", "invoice", "alpha", "kernel dev", "payment"};
    const std::vector<std::pair<const char *, const char *>> people = {
        {"Alex Kim", "alex@example.org"}, {"Alex Kim", "alex@example.org"}, {"Alexa Ray", "alexa@example.org"},
        {"Samira Noor", "samira@example.net"}, {"", "bob@example.com"}};
    std::map<QString, MailMessage> mail; // id -> message
    const auto message = [&](const char *folder, quint32 uid) {
        const QString id = QStringLiteral("%1|%2").arg(QLatin1String(folder)).arg(uid);
        MailMessageFields f(id, QStringLiteral("acc"));
        f.folderID = QString::fromLatin1(folder);
        f.uid = uid;
        QStringList subject;
        for (int w = 0; w < 3; ++w)
            subject << pick(words);
        f.subject = subject.join(QLatin1Char(' '));
        const auto &from = people[random() % people.size()];
        f.from = MailAddress(QString::fromUtf8(from.first), QString::fromUtf8(from.second));
        const auto &to = people[random() % people.size()];
        f.to = {MailAddress(QString::fromUtf8(to.first), QString::fromUtf8(to.second))};
        if (random() % 3 != 0)
            f.snippet = QStringLiteral("preview ") + pick(bodyWords);
        // Few seconds for many messages: full windows and shared seconds.
        f.date = Date::fromSecondsSince1970(1.7e9 + double(random() % 700) + 0.5);
        return MailMessage(f);
    };
    auto cache = open(true);
    const auto save = [&](const char *folder) {
        MailCache::Folder f;
        for (const auto &[id, m] : mail)
            if (id.section(QLatin1Char('|'), 0, 0) == QLatin1String(folder))
                f.messages.append(m);
        std::shuffle(f.messages.begin(), f.messages.end(), random);
        cache->saveListing(f, folder, "acc");
    };
    const auto giveBodies = [&](int count) {
        std::vector<MailMessage> all;
        for (const auto &[id, m] : mail)
            all.push_back(m);
        for (int i = 0; i < count; ++i)
            cache->saveBody(makeBody(QStringLiteral("body ") + pick(bodyWords) + QLatin1Char(' ') + pick(words)),
                            all[random() % all.size()], Date::now());
    };
    for (const char *folder : {"A", "B", "C"})
        for (quint32 uid = 1; uid <= 1000; ++uid)
            mail.insert_or_assign(QStringLiteral("%1|%2").arg(QLatin1String(folder)).arg(uid), message(folder, uid));
    for (const char *folder : {"A", "B", "C"})
        save(folder);
    giveBodies(300);
    settle(*cache);

    QStringList queries = {QStringLiteral("re"),        QStringLiteral("alpha"),           QStringLiteral("invoice payment"),
                           QStringLiteral("from:alex"), QStringLiteral("from:samira"),     QStringLiteral("to:bob"),
                           QStringLiteral("subject:re"), QStringLiteral("subject:\"build release\""),
                           QStringLiteral("\"kernel dev\""), QStringLiteral("inv"),        QStringLiteral("al"),
                           QStringLiteral("alex"),      QStringLiteral("quokka"),          QStringLiteral("cafe"),
                           QStringLiteral("re alex"),   QStringLiteral("from:alex re"),    QStringLiteral("preview"),
                           QStringLiteral("nothinglikeit"), QStringLiteral("from:ale"),    QStringLiteral("body")};
    for (int i = 0; i < 30; ++i) {
        QString q = pick(words);
        if (random() % 3 == 0)
            q = QStringLiteral("%1 %2").arg(q, pick(bodyWords));
        if (random() % 4 == 0)
            q = QStringLiteral("from:") + QString::fromUtf8(people[random() % people.size()].second).section(QLatin1Char('@'), 0, 0);
        if (random() % 5 == 0)
            q = q.left(std::max<qsizetype>(3, q.size() - 2)) + QLatin1Char('*');
        queries << q;
    }
    const auto compare = [&](const char *when) {
        SCOPED_TRACE(when);
        cache->waitForQueue();
        const QString copyRoot = root() + QStringLiteral("/Before");
        QDir(copyRoot).removeRecursively();
        QDir().mkpath(copyRoot);
        {
            MailDatabase db(dbPath(), true);
            db.run(QStringLiteral("VACUUM INTO ?"), {copyRoot + QStringLiteral("/mail.sqlite")});
        }
        {
            MailDatabase db(copyRoot + QStringLiteral("/mail.sqlite"), false);
            toFormOne(db);
            db.execute(QStringLiteral(
                "INSERT INTO search_headers (search_headers) VALUES ('delete-all');\n"
                "INSERT INTO search_headers (rowid, subject, sender, recipients) SELECT rowid, subject, sender, recipients FROM search;\n"
                "ALTER TABLE search_docs DROP COLUMN bare;\n"
                "CREATE INDEX search_docs_account ON search_docs(account);\n"
                "DELETE FROM search_meta WHERE key = 'bare';"));
        }
        const qint64 bare = scalar(QStringLiteral("SELECT count(*) FROM search_docs WHERE bare"));
        EXPECT_GT(bare, 300);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_headers_docsize")),
                  scalar(QStringLiteral("SELECT count(*) FROM search_docs")) - bare);
        MailCache before(copyRoot, true);
        settle(before);
        {
            MailDatabase db(copyRoot + QStringLiteral("/mail.sqlite"), true);
            auto st = db.prepare(QStringLiteral("SELECT count(*), sum(bare) FROM search_docs"));
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.integer(1), 0); // upgraded: marked as in the header index
            EXPECT_EQ(st.integer(0), scalar(QStringLiteral("SELECT count(*) FROM search_docs")));
            EXPECT_FALSE(db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'search_docs_account'")).step());
        }
        int many = 0;
        for (const QString &q : std::as_const(queries)) {
            const auto query = MailSearchQuery::parse(q);
            for (const int limit : {40, 5000}) {
                const auto ours = cache->search(query, limit);
                const auto theirs = before.search(query, limit);
                QStringList a, b;
                for (const auto &h : ours)
                    a << h.id + QLatin1Char('@') + h.folderID;
                for (const auto &h : theirs)
                    b << h.id + QLatin1Char('@') + h.folderID;
                EXPECT_EQ(a, b) << q.toStdString() << " at " << limit;
                many += limit == 5000 && ours.size() > 1000;
            }
        }
        EXPECT_GE(many, 3); // the newest-first path was taken, not only the ranked one
    };
    compare("as built");

    // Changes: subjects and previews rewritten, messages gone and new, a
    // folder removed, bodies for bare and other documents.
    for (auto it = mail.begin(); it != mail.end();) {
        const auto r = random() % 6;
        if (r == 0) {
            it = mail.erase(it);
            continue;
        }
        if (r == 1) {
            const QString folder = it->first.section(QLatin1Char('|'), 0, 0);
            it->second = message(folder == QLatin1String("A") ? "A" : folder == QLatin1String("B") ? "B" : "C",
                                 it->first.section(QLatin1Char('|'), 1).toUInt());
        }
        ++it;
    }
    for (quint32 uid = 1001; uid <= 1300; ++uid)
        mail.insert_or_assign(QStringLiteral("A|%1").arg(uid), message("A", uid));
    save("A");
    save("B");
    cache->removeFolder("C", "acc");
    std::erase_if(mail, [](const auto &e) { return e.first.startsWith(QLatin1String("C|")); });
    giveBodies(300);
    compare("after the changes");
}

TEST_F(SearchIndexTest, DocumentsAreLookedUpByIdAndFolderThroughIndexesWhateverFormTheFileHas)
{
    // A first build makes the document table's indexes once at its end; a
    // file of the form before numbered documents (its id index made apart,
    // or in the column's UNIQUE constraint) has its documents numbered at
    // the next opening; a build that stopped before making the indexes gets
    // them then. Each finds what the others find.
    struct Case {
        const char *name;
        std::function<void(MailDatabase &)> after; // with the index built, before the next opening
    } cases[] = {
        {"made by a first build", [](MailDatabase &) {}},
        {"the form before numbered documents", [](MailDatabase &db) { toFormOne(db); }},
        {"that form with its id index in the column's constraint",
         [](MailDatabase &db) {
             toFormOne(db);
             db.execute(QStringLiteral(
                 "DROP INDEX search_docs_id; DROP INDEX search_docs_folder;"
                 "CREATE TABLE search_docs_unique (doc INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, account TEXT NOT NULL, "
                 "folder TEXT NOT NULL, stamp INTEGER NOT NULL, bare INTEGER NOT NULL DEFAULT 0);"
                 "INSERT INTO search_docs_unique SELECT * FROM search_docs; DROP TABLE search_docs;"
                 "ALTER TABLE search_docs_unique RENAME TO search_docs;"
                 "CREATE INDEX search_docs_folder ON search_docs(folder);"));
         }},
        {"a build that stopped before making them",
         [](MailDatabase &db) {
             db.execute(QStringLiteral("DROP INDEX search_docs_key; DROP INDEX search_docs_place; "
                                       "UPDATE search_meta SET value = 0 WHERE key = 'built';"));
         }},
    };
    const QStringList queries{QStringLiteral("word77"), QStringLiteral("word1*"), QStringLiteral("from:ann"),
                              QStringLiteral("\"preview of\""), QStringLiteral("renamed")};
    std::optional<std::vector<QStringList>> first;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cacheRoot()).removeRecursively();
        storeUnindexedFolder(300);
        settle(*open(true));
        {
            MailDatabase db(dbPath(), false);
            c.after(db);
        }
        auto cache = open(true);
        settle(*cache);
        // A message renamed in a save of its listing replaces its document.
        MailCache::Folder f;
        for (int i = 1; i <= 300; ++i)
            f.messages.append(makeMessage("A", quint32(i), i == 42 ? QStringLiteral("renamed") : QStringLiteral("word%1").arg(i)));
        cache->saveListing(f, "A", "acc");
        cache->waitForQueue();

        MailDatabase db(dbPath(), false);
        QStringList indexes;
        auto list = db.prepare(QStringLiteral("SELECT l.\"unique\", group_concat(i.name) FROM pragma_index_list('search_docs') l, "
                                              "pragma_index_info(l.name) i GROUP BY l.name ORDER BY 2"));
        while (list.step())
            indexes << (list.integer(0) ? QStringLiteral("unique ") : QString()) + list.text(1);
        EXPECT_EQ(indexes, (QStringList{QStringLiteral("key"), QStringLiteral("place")}));
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'version'")), 2);
        for (const char *lookup : {"SELECT doc FROM search_docs WHERE key = 5 AND id = 'A|7'", "SELECT doc FROM search_docs WHERE place = 1"}) {
            auto plan = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromUtf8(lookup));
            ASSERT_TRUE(plan.step());
            EXPECT_TRUE(plan.text(3).contains(QLatin1String("INDEX"))) << lookup << ": " << plan.text(3).toStdString();
        }
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_docs")), 300);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT id) FROM search_docs")), 300);
        // Each document's key is its id's, its place its folder's and account's.
        auto rows = db.prepare(QStringLiteral("SELECT d.id, d.key, p.folder, p.account FROM search_docs d "
                                              "LEFT JOIN search_places p ON p.place = d.place"));
        int checked = 0;
        while (rows.step()) {
            ++checked;
            EXPECT_EQ(rows.integer(1), MailCache::documentKey(rows.text(0))) << rows.text(0).toStdString();
            EXPECT_EQ(rows.text(2), QStringLiteral("A"));
            EXPECT_EQ(rows.text(3), QStringLiteral("acc"));
        }
        EXPECT_EQ(checked, 300);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_places")), 1);
        std::vector<QStringList> found;
        for (const QString &q : queries) {
            QStringList ids;
            for (const auto &hit : cache->search(MailSearchQuery::parse(q), 5000))
                ids << hit.id + QLatin1Char('@') + hit.folderID + QLatin1Char('@') + hit.accountID;
            ids.sort();
            found.push_back(ids);
        }
        EXPECT_EQ(found[0], QStringList{QStringLiteral("A|77@A@acc")});
        EXPECT_EQ(found[4], QStringList{QStringLiteral("A|42@A@acc")});
        EXPECT_EQ(found[2].size(), 300);
        if (first)
            EXPECT_EQ(found, *first);
        else
            first = found;
    }
}

// A file whose index was made before its documents were numbered opens,
// has each document numbered once in place, and loses none: every document
// keeps its row, texts, stamp and bare mark, each its folder and account,
// and what searches find, across two accounts; the index then takes
// changes as one made in the current form does. Numbering that fails half
// way is rolled back whole, and the index is made anew and built again.
TEST_F(SearchIndexTest, AnIndexOfTheFormerFormIsNumberedOnceAndLosesNothing)
{
    const auto placed = [this] {
        MailDatabase db(dbPath(), true);
        return db.query(QStringLiteral("SELECT d.doc, d.id, p.folder, p.account FROM search_docs d "
                                       "JOIN search_places p ON p.place = d.place ORDER BY d.doc"),
                        {}, [](const auto &s) {
                            return QStringList{QString::number(s.integer(0)), s.text(1), s.text(2), s.text(3)};
                        });
    };
    const auto found = [](MailCache &cache, const QString &q) {
        QStringList ids;
        for (const auto &hit : cache.search(MailSearchQuery::parse(q), 5000))
            ids << hit.id + QLatin1Char('@') + hit.folderID + QLatin1Char('@') + hit.accountID;
        ids.sort();
        return ids;
    };
    const QStringList queries{QStringLiteral("shared"), QStringLiteral("alpha7"), QStringLiteral("beta2*")};
    struct Case {
        const char *name;
        const char *before; // run on the file of the former form before it opens
        qint64 built;       // the build mark once it has opened
        bool numbered;      // a search at once waits for the numbering and finds all
    } cases[] = {
        {"numbered", "", 1, true},
        {"numbering refused half way",
         "CREATE TABLE search_places (place INTEGER PRIMARY KEY, folder TEXT NOT NULL, account TEXT NOT NULL, UNIQUE (folder, account));"
         "CREATE TRIGGER refuse BEFORE INSERT ON search_places WHEN NEW.folder = 'B' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cacheRoot()).removeRecursively();
        {
            auto cache = open(true);
            MailCache::Folder a, b;
            for (int i = 1; i <= 120; ++i)
                a.messages.append(makeMessage("A", quint32(i), QStringLiteral("alpha%1 shared").arg(i)));
            for (int i = 1; i <= 30; ++i)
                b.messages.append(makeMessage("B", quint32(i), QStringLiteral("beta%1 shared").arg(i), 500.0 + i, QStringLiteral("acc2")));
            cache->saveListing(a, "A", "acc");
            cache->saveListing(b, "B", "acc2");
            settle(*cache);
        }
        const auto documents = writtenDocuments(false);
        const auto places = placed();
        ASSERT_EQ(documents.size(), 150u);
        std::vector<QStringList> before;
        {
            auto cache = open(true);
            settle(*cache);
            for (const QString &q : queries)
                before.push_back(found(*cache, q));
        }
        ASSERT_EQ(before[0].size(), 150);
        {
            MailDatabase db(dbPath(), false);
            toFormOne(db);
            db.execute(QString::fromUtf8(c.before));
        }
        // Another connection holds the file while it opens, so that a
        // search asked meanwhile comes before the numbering has ended.
        MailDatabase holder(dbPath(), false);
        holder.execute(QStringLiteral("BEGIN IMMEDIATE"));
        auto cache = std::make_unique<MailCache>(cacheRoot(), true);
        QStringList early;
        std::thread asking([&] { early = found(*cache, queries[0]); });
        holder.execute(QStringLiteral("COMMIT"));
        asking.join();
        if (c.numbered) {
            EXPECT_EQ(early, before[0]);
        }
        settle(*cache);
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'version'")), 2);
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'")), c.built);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'refuse'")), 0);
        EXPECT_EQ(writtenDocuments(false), documents);
        EXPECT_EQ(placed(), places);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_places")), 2);
        for (qsizetype i = 0; i < queries.size(); ++i)
            EXPECT_EQ(found(*cache, queries[i]), before[std::size_t(i)]) << queries[i].toStdString();
        // Changes after: a folder let go of takes its documents and its place,
        // a new message is found.
        cache->removeFolder(QStringLiteral("B"), QStringLiteral("acc2"));
        MailCache::Folder a;
        for (int i = 1; i <= 121; ++i)
            a.messages.append(makeMessage("A", quint32(i), QStringLiteral("alpha%1 shared").arg(i)));
        cache->saveListing(a, "A", "acc");
        settle(*cache);
        EXPECT_EQ(found(*cache, QStringLiteral("beta2*")), QStringList{});
        EXPECT_EQ(found(*cache, QStringLiteral("alpha121")), QStringList{QStringLiteral("A|121@A@acc")});
        EXPECT_EQ(found(*cache, QStringLiteral("shared")).size(), 121);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM search_places")), 1);
    }
}
