#include "platform/base/AppPaths.h"
#include "platform/base/Date.h"
#include "platform/base/Json.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"
#include "platform/base/UnreadableFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <sys/stat.h>

using namespace qb;

// ---- dates ----

TEST(Date, JsonRoundTripIsBitExact)
{
    const double samples[] = {0.0, 1.0 / 3.0, 734567890.123456789, -978307200.5, 1e-7, 5e15 + 0.5, 700000000.0};
    for (double s : samples) {
        const QByteArray text = json::serialize(json::encode(Date(s)));
        const Date back = json::decode<Date>(json::parse(text));
        const double b = back.secondsSinceReferenceDate();
        EXPECT_EQ(std::memcmp(&b, &s, sizeof s), 0) << text.constData();
    }
}

TEST(Date, TheSystemZoneKeptFollowsAChangeOfTZAtOnce)
{
    const QByteArray before = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    for (const char *zone : {"Asia/Tokyo", "America/Sao_Paulo", "Asia/Tokyo"}) {
        qputenv("TZ", zone);
        EXPECT_EQ(systemZone().id(), QByteArray(zone));
        EXPECT_EQ(systemZone(), QTimeZone::systemTimeZone());
    }
    if (had)
        qputenv("TZ", before);
    else
        qunsetenv("TZ");
}

TEST(Date, ConvertsToAndFromDateTime)
{
    const Date d = Date::fromSecondsSince1970(1700000000.25);
    EXPECT_DOUBLE_EQ(d.secondsSinceReferenceDate(), 1700000000.25 - 978307200.0);
    EXPECT_EQ(d.toDateTime().toMSecsSinceEpoch(), 1700000000250);
    EXPECT_EQ(Date(0).toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(Date::fromDateTime(QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC)), Date(86400));
    EXPECT_LT(Date(1), Date(2));
    EXPECT_EQ(Date::fromISO8601(QStringLiteral("2001-01-01T00:01:00Z")), Date(60));
    EXPECT_FALSE(Date::fromISO8601(QStringLiteral("yesterday")));
}

// ---- JSON coding ----

namespace {

enum class Tint { red, blue };

struct Sample {
    QString name;
    QUuid id;
    Date when;
    std::optional<QString> note;
    quint32 uid = 0;
    quint64 big = 0;
    Tint tint = Tint::red;
    std::vector<QString> tags;

    QJsonObject toJson() const
    {
        QJsonObject o;
        json::put(o, QStringLiteral("name"), name);
        json::put(o, QStringLiteral("id"), id);
        json::put(o, QStringLiteral("when"), when);
        json::put(o, QStringLiteral("note"), note);
        json::put(o, QStringLiteral("uid"), uid);
        json::put(o, QStringLiteral("big"), big);
        json::put(o, QStringLiteral("tint"), tint);
        json::put(o, QStringLiteral("tags"), tags);
        return o;
    }
    static Sample fromJson(const QJsonObject &o)
    {
        Sample s;
        s.name = json::required<QString>(o, QStringLiteral("name"));
        s.id = json::required<QUuid>(o, QStringLiteral("id"));
        s.when = json::required<Date>(o, QStringLiteral("when"));
        s.note = json::optional<QString>(o, QStringLiteral("note"));
        s.uid = json::required<quint32>(o, QStringLiteral("uid"));
        s.big = json::required<quint64>(o, QStringLiteral("big"));
        s.tint = json::required<Tint>(o, QStringLiteral("tint"));
        s.tags = json::required<std::vector<QString>>(o, QStringLiteral("tags"));
        return s;
    }
};

} // namespace

template<>
struct qb::json::EnumTable<Tint> {
    static constexpr std::array<std::pair<Tint, std::string_view>, 2> entries{{{Tint::red, "red"}, {Tint::blue, "blue"}}};
};

TEST(Json, EncodesByTheRules)
{
    Sample s;
    s.name = QStringLiteral("Inbox");
    s.id = QUuid(QStringLiteral("{6f1c1a6e-9b2a-4c51-8d0e-2f4b5a6c7d8e}"));
    s.when = Date(12.5);
    s.uid = 4294967295u;
    s.big = 9223372036854775807ull;
    s.tint = Tint::blue;
    s.tags = {QStringLiteral("a")};
    const QJsonObject o = s.toJson();
    EXPECT_FALSE(o.contains(QStringLiteral("note"))); // absent optional left out
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C1A6E-9B2A-4C51-8D0E-2F4B5A6C7D8E"));
    EXPECT_EQ(o.value(QStringLiteral("tint")).toString(), QStringLiteral("blue"));
    const QByteArray text = json::serialize(o);
    EXPECT_TRUE(text.contains("\"big\":9223372036854775807")) << text.constData();
    EXPECT_TRUE(text.contains("\"uid\":4294967295"));
    const Sample back = json::decodeBytes<Sample>(text);
    EXPECT_EQ(back.big, s.big);
    EXPECT_EQ(back.uid, s.uid);
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.when, s.when);
}

TEST(Json, DecodingTable)
{
    const char *base = R"("name":"x","id":"6f1c1a6e-9b2a-4c51-8d0e-2f4b5a6c7d8e","when":1.5,"uid":7,"big":8,"tint":"red","tags":[])";
    struct Case {
        const char *extra; // appended to (or replacing part of) a valid record
        bool ok;
        const char *why;
    } cases[] = {
        {"", true, "minimal record"},
        {R"(,"note":null)", true, "null optional reads as absent"},
        {R"(,"note":"n")", true, "present optional"},
        {R"(,"unknown":{"deep":[1,2]})", true, "unknown keys ignored"},
        {R"(,"note":5)", false, "optional of the wrong type fails"},
        {R"(,"uid":4294967296)", false, "uid beyond 32 bits"},
        {R"(,"uid":-1)", false, "negative unsigned"},
        {R"(,"uid":1.5)", false, "fraction in an integer"},
        {R"(,"tint":"green")", false, "unknown enum text"},
        {R"(,"tags":["a",1])", false, "wrong element type fails the record"},
        {R"(,"id":"not-a-uuid")", false, "bad uuid"},
        {R"(,"id":"00000000-0000-0000-0000-000000000000")", true, "the nil uuid is a value"},
        {R"(,"id":"{6f1c1a6e-9b2a-4c51-8d0e-2f4b5a6c7d8e}")", false, "braces are not the stored form"},
        {R"(,"when":"2001-01-01")", false, "date must be a number"},
    };
    for (const auto &c : cases) {
        // Later duplicate keys win in Qt's parser, which lets a case override a field.
        const QByteArray text = QByteArray("{") + base + c.extra + "}";
        bool ok = true;
        try {
            (void)json::decodeBytes<Sample>(text);
        } catch (const DecodingError &) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok) << c.why;
    }
    // A missing required key fails, and the error names the path.
    try {
        (void)json::decode<std::vector<Sample>>(json::parse(R"([{"name":"x"}])"));
        FAIL();
    } catch (const DecodingError &e) {
        EXPECT_TRUE(e.detail().startsWith(QStringLiteral("[0]: missing key"))) << e.detail().toStdString();
    }
    EXPECT_THROW(json::parseObject("{broken"), DecodingError);
    EXPECT_THROW(json::parseObject("[1]"), DecodingError);
}

TEST(Json, NonFiniteNumbersAreRefusedWhenEncoding)
{
    // Written as null they would make the whole record unreadable later.
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double d : bad) {
        EXPECT_THROW(json::encode(Date(d)), EncodingError) << d;
        EXPECT_THROW(json::encode(d), EncodingError) << d;
        EXPECT_THROW(json::encode(float(d)), EncodingError) << d;
        EXPECT_THROW(json::encode(std::vector<Date>{Date(1), Date(d)}), EncodingError) << d;
        Sample s;
        s.when = Date(d);
        try {
            (void)s.toJson();
            ADD_FAILURE() << "encoded " << d;
        } catch (const EncodingError &e) {
            EXPECT_TRUE(e.detail().startsWith(QStringLiteral("when: "))) << e.detail().toStdString();
        }
    }
    EXPECT_EQ(json::encode(Date(-0.5)).toDouble(), -0.5);
    EXPECT_EQ(json::encode(std::numeric_limits<double>::max()).toDouble(), std::numeric_limits<double>::max());
}

TEST(Json, UnsignedExtremesReadBack)
{
    // Values the other platform writes as plain decimal text.
    struct Case {
        const char *text;
        quint64 value;
    } cases[] = {
        {"0", 0},
        {"9223372036854775807", 9223372036854775807ull},
        {"18446744073709551615", std::numeric_limits<quint64>::max()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(json::decodeBytes<quint64>(c.text), c.value) << c.text;
        EXPECT_EQ(json::decodeBytes<quint64>(json::encodeBytes(c.value)), c.value) << c.text;
    }
    EXPECT_EQ(json::decodeBytes<quint32>("4294967295"), 4294967295u);
    EXPECT_THROW(json::decodeBytes<quint64>("18446744073709551617e3"), DecodingError);
    EXPECT_THROW(json::decodeBytes<quint64>("-1"), DecodingError);
    EXPECT_THROW(json::decodeBytes<qint64>("9223372036854775808"), DecodingError);
}

// ---- text ----

TEST(Text, CanonicalEqualityTrimmingAndFolding)
{
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    EXPECT_TRUE(text::equal(composed, decomposed));
    EXPECT_FALSE(text::equal(composed, QStringLiteral("Caf\u00e9"))); // no case folding

    EXPECT_EQ(text::trimmedWhitespaceAndNewlines(QStringLiteral("\u2028 \t\u00a0x y\r\n\u0085")), QStringLiteral("x y"));
    EXPECT_EQ(text::trimmedSpacesAndTabs(QStringLiteral(" \t\u00a0x\n ")), QStringLiteral("x\n"));
    EXPECT_EQ(text::trimmedSpacesAndTabs(QStringLiteral("\nx\t")), QStringLiteral("\nx"));
    // The ASCII rule leaves the other space separators in place.
    EXPECT_EQ(text::trimmedAsciiSpacesAndTabs(QStringLiteral(" \t\u00a0x\n ")), QStringLiteral("\u00a0x\n"));
    EXPECT_EQ(text::trimmedWhitespaceAndNewlines(QStringLiteral("  ")), QString());
    // Astral characters are not cut apart.
    EXPECT_EQ(text::trimmedSpacesAndTabs(QStringLiteral(" \U0001F600 ")), QStringLiteral("\U0001F600"));

    EXPECT_TRUE(text::equalIgnoringCase(QStringLiteral("Stra\u00dfe"), QStringLiteral("STRASSE")));
    EXPECT_TRUE(text::equalIgnoringCase(composed.toUpper(), decomposed));
    EXPECT_TRUE(text::containsIgnoringCase(QStringLiteral("Hello WORLD"), QStringLiteral("o wor")));
    EXPECT_LT(text::compareIgnoringCase(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
}

// ---- logging ----

TEST(Logging, KeepsPersonalDataAndSecretsOut)
{
    QString out;
    QDebug(&out) << priv(QStringLiteral("alice@example.com"));
    EXPECT_FALSE(out.contains(QStringLiteral("alice")));
    EXPECT_TRUE(out.contains(QStringLiteral("<private>")));

    struct Case {
        const char *in;
        const char *secret;
    } cases[] = {
        {"a1 LOGIN alice hunter2", "hunter2"},
        {"a2 AUTHENTICATE XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2tlbgEB", "dXNlcj1h"},
        {"AUTH PLAIN AGFsaWNlAGh1bnRlcjI=", "AGFsaWNl"},
        {"Authorization: Bearer ya29.a0AfH6SMB", "ya29"},
        {"https://x/token?refresh_token=1//0g&x=1", "1//0g"},
        {"imaps://alice:hunter2@mail.example.com/", "hunter2"},
        {"a1 LOGIN \"alice\" \"correct horse battery\"", "battery"},
        {"a1 LOGIN {5+}\r\nalice {7+}\r\nhunter2", "hunter2"},
        {"a1 LOGIN alice {7+}\r\nhunter2", "hunter2"},
        {"Authorization: Basic YWxpY2U6aHVudGVyMg==", "YWxpY2U6"},
        {"Authorization: token ghp_abcdef123456", "ghp_abcdef"},
        {"x-api-key: 0123456789abcdef", "0123456789"},
        {"{\"refresh_token\": \"1//0gsecret\", \"expires_in\": 3599}", "1//0g"},
        {"{\"password\":\"p\\\"w d\"}", "w d"},
        {"grant_type=authorization_code&code=4/0AeaY&code_verifier=abc123", "4/0AeaY"},
        {"grant_type=authorization_code&code=4/0AeaY&code_verifier=abc123", "abc123"},
        {"model call failed with key sk-ant-api03-abcdefghijklmnop", "abcdefghijklmnop"},
        {"https://x/?key=AIzaSyA1234567890abcdefghijklmnopqrstu", "AIzaSyA"},
        // Field names in every style, and values in every form
        {"{\"accessToken\":\"ya29.secret\"}", "ya29"},
        {"{\"refreshToken\": \"1//0gsecret\"}", "1//0g"},
        {"{\"appPassword\": \"abcd efgh ijkl\"}", "efgh"},
        {"{\"api-key\": \"0123456789abcdef\"}", "0123456789"},
        {"{\"clientSecret\": 8675309}", "8675309"},
        {"accessToken=ya29.secret&x=1", "ya29"},
        {"client_secret: v3ry-s3cret", "v3ry"},
        {"password: \"correct horse\"", "horse"},
        {"X-Goog-Api-Key: AIzaSecretValue", "AIzaSecret"},
        {"Cookie: SID=abc123; HSID=def456", "def456"},
        {"Set-Cookie: session=abc123; Path=/; HttpOnly", "abc123"},
        // URL passwords holding characters that should have been escaped
        {"imaps://alice:pa/ss@mail.example.com/", "pa/ss"},
        {"imaps://alice:p@ss@mail.example.com:993/INBOX", "p@ss"},
        {"smtp://alice@example.com:hunter2@smtp.example.com", "hunter2"},
    };
    for (const auto &c : cases) {
        const QString r = redactSecrets(QString::fromUtf8(c.in));
        EXPECT_FALSE(r.contains(QString::fromUtf8(c.secret))) << r.toStdString();
    }
    // Ordinary lines pass unchanged.
    for (const char *plain : {"a3 SELECT INBOX", "250-AUTH=PLAIN", "sync failed, error code=5",
                              "* OK [CAPABILITY IMAP4rev1] ready", "https://mail.example.com:8443/path?to=a@b.example",
                              "imaps://alice@mail.example.com:993/", "{\"max_tokens\": 500, \"token_type\": \"Bearer\"}",
                              "keychain write failed for imap-password.a1: 5"})
        EXPECT_EQ(redactSecrets(QString::fromUtf8(plain)), QString::fromUtf8(plain));
}

// ---- unreadable files ----

TEST(UnreadableFile, IsSetAsideUnderANameNotYetTaken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.json"));
    const QDateTime at(QDate(2024, 3, 1), QTime(12, 30, 5), Qt::UTC);
    auto writeFile = [&](const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Three failures within one second keep three copies.
    QStringList kept;
    for (const QByteArray bytes : {"one", "two", "three"}) {
        writeFile(bytes);
        const auto aside = setUnreadableFileAside(path, at);
        ASSERT_TRUE(aside);
        kept.append(QFileInfo(*aside).fileName());
        EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_EQ(kept, (QStringList{"notes.json.unreadable-20240301-123005", "notes.json.unreadable-20240301-123005-2",
                                 "notes.json.unreadable-20240301-123005-3"}));
    QFile first(dir.filePath(kept.first()));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("one"));
    EXPECT_FALSE(setUnreadableFileAside(dir.filePath(QStringLiteral("missing.json")), at));
}

// ---- paths ----

TEST(Paths, RelativeXdgFoldersAreIgnored)
{
    // Without a root override, as the MCP process runs: a relative XDG value
    // is invalid and must not put data under the working folder.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME"), oldRoot = AppPaths::root().toUtf8();
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", "relative/data");
    AppPaths::setRoot({});
    const QString support = AppPaths::applicationSupport();
    const QString group = AppPaths::groupContainer();
    qputenv("HOME", oldHome);
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    AppPaths::setRoot(QString::fromUtf8(oldRoot));
    EXPECT_EQ(support, home.path() + QStringLiteral("/.local/share/Quillbox"));
    EXPECT_EQ(QFileInfo(group).dir().path(), QFileInfo(support).dir().path());
}

class PathsTest : public test::TempPathsTest {};

TEST_F(PathsTest, EveryPathLivesUnderTheTestRoot)
{
    for (const QString &p : {AppPaths::applicationSupport(), AppPaths::groupContainer(), AppPaths::userDefaultsFile(),
                             AppPaths::cache(), AppPaths::privateTemp()})
        EXPECT_TRUE(p.startsWith(root())) << p.toStdString();
    EXPECT_NE(AppPaths::applicationSupport(), AppPaths::groupContainer());
    EXPECT_TRUE(QFileInfo(AppPaths::applicationSupport()).isDir());
    const auto perms = QFileInfo(AppPaths::privateTemp()).permissions();
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
}

TEST_F(PathsTest, TheUsersFoldersAreTheirsAloneAndLooserOnesAreTightened)
{
    const auto mode = [](const QString &p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const auto folders = [] {
        return QStringList{AppPaths::applicationSupport(), AppPaths::groupContainer(),
                           QFileInfo(AppPaths::userDefaultsFile()).path(), AppPaths::cache(), AppPaths::privateTemp()};
    };
    const mode_t was = ::umask(022);
    for (const QString &p : folders()) {
        EXPECT_EQ(mode(p), 0700) << "made now: " << p.toStdString();
        ::chmod(QFile::encodeName(p).constData(), 0755);
    }
    for (const QString &p : folders())
        EXPECT_EQ(mode(p), 0700) << "left loose earlier: " << p.toStdString();
    ::umask(was);
}
