#include "mail/database/StoredMessageDecoder.h"
#include "mail/database/TextPool.h"
#include "mail/model/MailMessage.h"
#include "mail/model/RemoteBody.h"
#include "platform/base/Json.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace qb;

namespace {

std::optional<MailMessage> generic(const QByteArray &bytes)
{
    try {
        return MailMessage::fromJson(json::parseObject(bytes));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Every field set, so that a field the model gains later and the fast path
// does not know shows up here as a difference.
MailMessage fullMessage()
{
    MailMessageFields f(QStringLiteral("F|4294967295"), QStringLiteral("acc \"quoted\" \\ back"));
    f.folderID = QStringLiteral("F/Reçus");
    f.from = MailAddress(QStringLiteral("Zoë 😀"), QStringLiteral("zoe@example.com"));
    f.to = {MailAddress(QString(), QStringLiteral("a@b.c")), MailAddress(QStringLiteral("Tab\there"), QStringLiteral("t@b.c"))};
    f.subject = QStringLiteral("Line\nbreak \u0001 control / slash 会議");
    f.body = QStringLiteral("body");
    f.date = Date(-123.456789012345);
    f.isUnread = true;
    f.isFlagged = true;
    f.uid = 4294967295u;
    f.html = QStringLiteral("<p>x</p>");
    f.isBodyLoaded = true;
    f.snippet = QStringLiteral("snip");
    f.cc = {MailAddress(QStringLiteral("C"), QStringLiteral("c@d.e"))};
    f.bcc = {MailAddress(QStringLiteral("B"), QStringLiteral("b@d.e"))};
    f.replyTo = {MailAddress(QStringLiteral("R"), QStringLiteral("r@d.e"))};
    f.messageID = QStringLiteral("<id@x>");
    f.inReplyTo = QStringLiteral("<parent@x>");
    f.hasAttachments = true;
    MailAttachment a;
    a.section = QStringLiteral("2");
    a.filename = QStringLiteral("a.pdf");
    a.mimeType = QStringLiteral("application/pdf");
    a.size = 1234;
    f.attachments = {a};
    MailUnsubscribe u;
    u.mail = QUrl(QStringLiteral("mailto:leave@list.example"));
    f.unsubscribe = u;
    f.listHeadersRead = false;
    f.gmailLabels = QStringList{QStringLiteral("Work/Projects"), QString()};
    MailTraits t;
    t.isList = true;
    f.traits = t;
    return MailMessage(f);
}

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

TEST(StoredMessageDecoder, TakesTheModelsOwnFormAndAgreesWithTheModel)
{
    MailMessageFields plain(QStringLiteral("F|1"), QStringLiteral("acc"));
    plain.folderID = QStringLiteral("F");
    const MailMessage messages[] = {fullMessage(), MailMessage(plain)};
    for (const auto &m : messages) {
        for (const auto &bytes : {compact(m.toJson()), QJsonDocument(m.toJson()).toJson(QJsonDocument::Indented)}) {
            const auto fast = decodeStoredMessageFast(bytes);
            ASSERT_TRUE(fast) << bytes.toStdString();
            EXPECT_EQ(fast->fields(), m.fields());
            EXPECT_EQ(decodeStoredMessage(bytes)->fields(), m.fields());
        }
    }
}

TEST(StoredMessageDecoder, RowsOfOneAccountAndFolderShareTheirIds)
{
    const auto row = [](int uid, const QString &account, const QString &folder) {
        MailMessageFields f(folder + QStringLiteral("|%1").arg(uid), account);
        f.folderID = folder;
        return compact(MailMessage(f).toJson());
    };
    const auto a1 = decodeStoredMessage(row(1, "acc-a", "acc-a/INBOX"));
    const auto b1 = decodeStoredMessage(row(2, "acc-b", "acc-b/INBOX"));
    const auto a2 = decodeStoredMessage(row(3, "acc-a", "acc-a/INBOX"));
    ASSERT_TRUE(a1 && b1 && a2);
    EXPECT_EQ(a2->accountID(), "acc-a");
    EXPECT_EQ(a2->accountID().constData(), a1->accountID().constData());
    EXPECT_EQ((*a2)->folderID.constData(), (*a1)->folderID.constData());
    EXPECT_NE(b1->accountID().constData(), a1->accountID().constData());
    EXPECT_EQ(b1->accountID(), "acc-b");
}

TEST(StoredMessageDecoder, IdsOfMoreFoldersThanAreKeptAtHandReadBackExactly)
{
    // Eleven folders in turn, past the few ids a decoding thread keeps at
    // hand, some written with escapes and one id the empty text.
    const QString folders[] = {"a/INBOX", "a/Sent", "b/INBOX", "b/Archive", "c/INBOX", "c/Trash", "d/Reçus", "d/会議",
                               "e/INBOX", "e/Spam", "", "a/INBOX/Sub"};
    TextPool pool;
    for (int i = 0; i < 200; ++i) {
        const QString folder = folders[(i * 7) % 12];
        const QString account = folder.section('/', 0, 0) + QStringLiteral("-acc");
        MailMessageFields f(folder + QStringLiteral("|%1").arg(i), account);
        f.folderID = folder;
        QByteArray bytes = compact(MailMessage(f).toJson());
        if (i % 5 == 0)
            bytes.replace("-acc", "\\u002dacc");
        SCOPED_TRACE(bytes.toStdString());
        for (TextPool *with : {&pool, static_cast<TextPool *>(nullptr)}) {
            const auto m = decodeStoredMessage(bytes, with);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->fields(), MailMessage(f).fields());
            EXPECT_EQ((*m)->folderID.text(), folder);
            EXPECT_EQ(m->accountID(), account);
        }
    }
}

TEST(StoredMessageDecoder, IdsAndSubjectsOfEveryFormReadBackExactly)
{
    // Read straight from the row's bytes when plain ASCII, else through a
    // QString: either way the very text, compact when it is Latin-1.
    const QString ids[] = {QStringLiteral(""),
                           QStringLiteral("INBOX|4711"),
                           QStringLiteral("Entw\u00fcrfe|12"),
                           QStringLiteral("\u53d7\u4fe1|7 \U0001F4E8"),
                           QStringLiteral("quote \" and \\ back|1"),
                           QStringLiteral("Cafe\u0301|2"),
                           // Latin-1's edges, and the first text past it.
                           QStringLiteral("\u0080\u00a0 \u00bf\u00c0 \u00ff|3"),
                           QStringLiteral("\u00ff\u0100|4")};
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        MailMessageFields f(id, QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        const QByteArray row = compact(MailMessage(f).toJson());
        const auto fast = decodeStoredMessageFast(row);
        ASSERT_TRUE(fast);
        EXPECT_EQ(fast->id().text(), id);
        EXPECT_FALSE(fast->id().isNull());
        bool latin1 = true;
        for (QChar c : id)
            latin1 = latin1 && c.unicode() < 0x100;
        EXPECT_EQ(fast->id().isLatin1(), latin1);
        EXPECT_EQ(fast->fields(), decodeStoredMessage(row)->fields());
        EXPECT_EQ(qHash(*fast), qHash(MailMessage(f)));
        // The same text as a subject, and with a line break, a control
        // character and a quote, which the row writes escaped.
        for (const QString &subject : {id, id + QStringLiteral("\n\u0001 \"Re\"")}) {
            MailMessageFields g(QStringLiteral("INBOX|1"), QStringLiteral("acc"));
            g.folderID = QStringLiteral("F");
            g.subject = subject;
            const QByteArray withSubject = compact(MailMessage(g).toJson());
            const auto read = decodeStoredMessageFast(withSubject);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->fields().subject.text(), subject);
            EXPECT_FALSE(read->fields().subject.isNull());
            EXPECT_EQ(read->fields().subject.isLatin1(), latin1);
            EXPECT_EQ(read->fields(), generic(withSubject)->fields());
            EXPECT_EQ(qHash(read->fields().subject), qHash(subject));
        }
    }
    // An id written with escapes reads as the same text.
    MailMessageFields f(QStringLiteral("x"), QStringLiteral("acc"));
    f.folderID = QStringLiteral("F");
    const QByteArray escaped = compact(MailMessage(f).toJson()).replace("\"id\":\"x\"", "\"id\":\"\\u00e9\\ud83d\\ude00|1\"");
    const auto fast = decodeStoredMessageFast(escaped);
    ASSERT_TRUE(fast) << escaped.toStdString();
    EXPECT_EQ(fast->id().text(), QStringLiteral("\u00e9\U0001F600|1"));
}

// A Message-ID and an In-Reply-To are held compact: each form a row can
// write them in reads back as the very text (or as absent), through the fast
// path and the model's decoder, with a pool and without; in a pool, a
// parent's Message-ID and the In-Reply-To naming it hold one text whichever
// form each was written in.
TEST(StoredMessageDecoder, LinksOfEveryFormReadBackExactlyAndEqualOnesShareOneText)
{
    const QString longLink = QStringLiteral("<%1@x>").arg(QString(300, QLatin1Char('l')));
    struct Case {
        const char *name;
        std::optional<QString> link;   // absent: the key missing, or null
        QByteArray written;            // the JSON value as the row holds it; empty: as the model writes it
    };
    const Case cases[] = {
        {"plain ASCII", QStringLiteral("<a.1@example.com>"), {}},
        {"escaped ASCII", QStringLiteral("<a.1@example.com>"), "\"<a.1\\u0040example.com>\""},
        {"quote and backslash", QStringLiteral("<q\"\\@x>"), {}},
        {"Latin-1", QStringLiteral("<Ren\u00e9@x>"), {}},
        {"Latin-1 escaped", QStringLiteral("<Ren\u00e9@x>"), "\"<Ren\\u00e9@x>\""},
        {"decomposed", QStringLiteral("<Rene\u0301@x>"), {}},
        {"beyond Latin-1", QStringLiteral("<\u4f1a\u8b70.7@x>"), {}},
        {"outside the BMP, escaped", QStringLiteral("<\U0001F4E8@x>"), "\"<\\ud83d\\udce8@x>\""},
        {"longer than a stack buffer", longLink, {}},
        {"empty", QStringLiteral(""), {}},
        {"null", std::nullopt, "null"},
        {"missing", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MailMessageFields f(QStringLiteral("F|1"), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.messageID = c.link;
        f.inReplyTo = c.link;
        EXPECT_EQ(f.messageID.has_value(), c.link.has_value());
        QJsonObject o = MailMessage(f).toJson();
        EXPECT_EQ(o.contains(QStringLiteral("messageID")), c.link.has_value());
        QByteArray row = compact(o);
        if (!c.written.isEmpty()) {
            if (!c.link) {
                o.insert(QStringLiteral("messageID"), QJsonValue::Null);
                o.insert(QStringLiteral("inReplyTo"), QJsonValue::Null);
                row = compact(o);
            } else {
                const QByteArray as = QJsonDocument(QJsonObject{{QStringLiteral("v"), *c.link}}).toJson(QJsonDocument::Compact).mid(5);
                const QByteArray plain = as.left(as.size() - 1);
                ASSERT_EQ(row.count(plain), 2) << row.toStdString();
                row.replace(plain, c.written);
            }
        }
        QJsonObject later = json::parseObject(row);
        later.insert(QStringLiteral("laterKey"), 1);
        const QByteArray slowRow = compact(later);
        TextPool pool;
        const std::optional<MailMessage> read[] = {decodeStoredMessageFast(row), decodeStoredMessageFast(row, &pool),
                                                   decodeStoredMessage(slowRow), decodeStoredMessage(slowRow, &pool)};
        for (std::size_t i = 0; i < std::size(read); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(read[i]) << row.toStdString();
            for (const OptionalCompactText *link : {&(*read[i])->messageID, &(*read[i])->inReplyTo}) {
                ASSERT_EQ(link->has_value(), c.link.has_value());
                EXPECT_EQ(link->toOptional(), c.link);
                if (!c.link)
                    continue;
                EXPECT_EQ((*link)->text(), *c.link);
                EXPECT_FALSE((*link)->isNull());
                bool latin1 = true;
                for (QChar ch : *c.link)
                    latin1 = latin1 && ch.unicode() < 0x100;
                EXPECT_EQ((*link)->isLatin1(), latin1);
            }
            EXPECT_EQ(read[i]->fields(), generic(row)->fields());
            EXPECT_EQ(read[i]->toJson(), MailMessage(f).toJson());
        }
        // Read from a pool, equal links are one text.
        if (c.link && !c.link->isEmpty()) {
            EXPECT_TRUE((*read[1])->messageID->sharesTextWith(*(*read[1])->inReplyTo));
            EXPECT_TRUE((*read[3])->messageID->sharesTextWith(*(*read[1])->inReplyTo));
            EXPECT_FALSE((*read[0])->messageID->sharesTextWith(*(*read[1])->messageID));
        }
    }
    // The plain and the escaped form of one Message-ID, a parent and its
    // reply read in either order: one text.
    const auto row = [](int uid, const QByteArray &messageID, const QByteArray &inReplyTo) {
        MailMessageFields f(QStringLiteral("F|%1").arg(uid), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.messageID = QStringLiteral("M");
        f.inReplyTo = QStringLiteral("R");
        return compact(MailMessage(f).toJson()).replace("\"M\"", messageID).replace("\"R\"", inReplyTo);
    };
    TextPool pool;
    const auto reply = decodeStoredMessageFast(row(2, "\"<r@x>\"", "\"<\\u4f1a@x>\""), &pool);
    const auto parent = decodeStoredMessageFast(row(1, "\"<\xe4\xbc\x9a@x>\"", "\"<p\\u0040x>\""), &pool);
    QJsonObject first = json::parseObject(row(0, "\"<p@x>\"", "\"\""));
    first.insert(QStringLiteral("laterKey"), 1);
    const auto grandparent = decodeStoredMessage(compact(first), &pool);
    ASSERT_TRUE(reply && parent && grandparent);
    EXPECT_EQ((*parent)->messageID->text(), QStringLiteral("<\u4f1a@x>"));
    EXPECT_TRUE((*parent)->messageID->sharesTextWith(*(*reply)->inReplyTo));
    EXPECT_EQ((*grandparent)->messageID->text(), QStringLiteral("<p@x>"));
    EXPECT_TRUE((*grandparent)->messageID->sharesTextWith(*(*parent)->inReplyTo));
    ASSERT_TRUE((*grandparent)->inReplyTo);
    EXPECT_TRUE((*grandparent)->inReplyTo->isEmpty());
}

// Messages to the same recipients hold one list from a pool, read by the fast
// path or the model's decoder, plainly or with escapes; a list a code unit
// apart is a list of its own, and without a pool nothing is shared.
TEST(StoredMessageDecoder, EqualRecipientListsFromAPoolAreOneList)
{
    const auto row = [](int uid, const QString &name, bool later) {
        MailMessageFields f(QStringLiteral("F|%1").arg(uid), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.to = {MailAddress(name, QStringLiteral("ann@example.com")), MailAddress(QString(), QStringLiteral("bob@example.com"))};
        f.cc = f.to;
        QJsonObject o = MailMessage(f).toJson();
        if (later)
            o.insert(QStringLiteral("laterKey"), 1);
        return std::pair{compact(o), MailMessage(f)};
    };
    const QString composed = QStringLiteral("Ren\u00e9"), decomposed = QStringLiteral("Rene\u0301");
    auto [plain, plainMessage] = row(1, composed, false);
    auto escaped = plain;
    escaped.replace("ann@", "\\u0061nn@");
    const auto [slow, slowMessage] = row(3, composed, true);
    const auto [apart, apartMessage] = row(4, decomposed, false);
    TextPool pool;
    const auto a = decodeStoredMessage(plain, &pool);
    const auto b = decodeStoredMessage(escaped, &pool);
    const auto c = decodeStoredMessage(slow, &pool);
    const auto d = decodeStoredMessage(apart, &pool);
    const auto alone = decodeStoredMessage(plain);
    ASSERT_TRUE(a && b && c && d && alone);
    EXPECT_EQ(a->fields(), plainMessage.fields());
    EXPECT_EQ(b->fields(), plainMessage.fields());
    EXPECT_EQ(c->fields(), slowMessage.fields());
    EXPECT_EQ(d->fields(), apartMessage.fields());
    EXPECT_EQ(alone->fields(), plainMessage.fields());
    EXPECT_EQ((*d)->to.first().name, decomposed);
    for (const auto *m : {&b, &c}) {
        EXPECT_TRUE((**m)->to.sharesListWith((*a)->to));
        EXPECT_TRUE((**m)->cc.sharesListWith((*a)->to));
    }
    EXPECT_FALSE((*d)->to.sharesListWith((*a)->to));
    EXPECT_FALSE((*alone)->to.sharesListWith((*a)->to));
    // A write to one message's list is its own.
    MailMessage written = *b;
    written.update([](MailMessageFields &f) { f.to.removeAt(0); });
    EXPECT_EQ(written->to.size(), 1);
    EXPECT_EQ((*a)->to.size(), 2);
    EXPECT_EQ((*b)->to.size(), 2);
    // The pool still gives the list as it was read, to every thread that met it.
    const auto again = decodeStoredMessage(plain, &pool);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fields(), plainMessage.fields());
    EXPECT_TRUE((*again)->to.sharesListWith((*a)->to));
    std::optional<MailMessage> elsewhere;
    std::thread([&] { elsewhere = decodeStoredMessage(escaped, &pool); }).join();
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->fields(), plainMessage.fields());
    EXPECT_TRUE((*elsewhere)->cc.sharesListWith((*a)->to));
}

// A pool holding more than its tables first make room for (texts, links and
// address lists alike, in every shard) still gives back exactly what it was
// given, and one storage for equal values met before and after it grew:
// Latin-1, UTF-16 and mixed-case texts, lists told apart by one name.
// The pool hashes an ASCII text by its bytes and any other by its UTF-16:
// a text met as UTF-8 from a row and as a text (read with escapes) is one
// storage whichever came first, for texts and links alike, exactly as
// given; texts that differ only in case, or by an accent, stay apart.
TEST(StoredMessageDecoder, APoolMeetsEachTextAsOneWhetherReadAsBytesOrAsText)
{
    const QString forms[] = {QStringLiteral("ann@example.com"),
                             QStringLiteral("Ann@Example.com"),
                             QStringLiteral("ANN@EXAMPLE.COM"),
                             QStringLiteral("J\u00f6rg Kr\u00fcger"),
                             QStringLiteral("Jorg Kruger"),
                             QStringLiteral("\u5c71\u7530 \u592a\u90ce"),
                             QStringLiteral("party \U0001F600"),
                             QStringLiteral("<a.b.c@host>"),
                             QString(300, u'x'),
                             QString(300, u'x') + QStringLiteral("\u00e9"),
                             QString(299, u'x') + u'X'};
    for (const bool bytesFirst : {true, false}) {
        SCOPED_TRACE(bytesFirst ? "bytes first" : "text first");
        TextPool pool;
        std::vector<QString> texts;
        std::vector<CompactText> links;
        for (const QString &form : forms) {
            const QByteArray utf8 = form.toUtf8();
            const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
            QString first = bytesFirst ? pool.textFromUtf8(bytes) : pool.text(QString(form.constData(), form.size()));
            QString second = bytesFirst ? pool.text(QString(form.constData(), form.size())) : pool.textFromUtf8(bytes);
            EXPECT_EQ(first, form);
            EXPECT_EQ(second, form);
            EXPECT_EQ(first.constData(), second.constData()) << form.toStdString();
            CompactText firstLink = bytesFirst ? pool.linkFromUtf8(bytes) : pool.link(form);
            CompactText secondLink = bytesFirst ? pool.link(form) : pool.linkFromUtf8(bytes);
            EXPECT_EQ(firstLink, form);
            EXPECT_EQ(secondLink, form);
            EXPECT_TRUE(firstLink.sharesTextWith(secondLink)) << form.toStdString();
            bool latin1 = true;
            for (QChar c : form)
                latin1 = latin1 && c.unicode() < 0x100;
            EXPECT_EQ(firstLink.isLatin1(), latin1);
            texts.push_back(first);
            links.push_back(firstLink);
        }
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t k = i + 1; k < texts.size(); ++k) {
                EXPECT_NE(texts[i].constData(), texts[k].constData());
                EXPECT_FALSE(links[i].sharesTextWith(links[k]));
            }
    }
}

TEST(StoredMessageDecoder, APoolGrownFarPastItsFirstRoomGivesEachValueOnceAndExactly)
{
    TextPool pool;
    constexpr int count = 200000;
    const auto textOf = [](int i) {
        switch (i % 3) {
        case 0: return QStringLiteral("person%1@example.com").arg(i);
        case 1: return QStringLiteral("J\u00f6rg %1").arg(i);
        default: return QStringLiteral("\u5c71\u7530 %1 MiXeD").arg(i);
        }
    };
    const auto listOf = [&](int i) {
        QList<MailAddress> list{MailAddress(pool.text(textOf(i)), pool.text(textOf(i + 1)))};
        if (i % 2)
            list.append(MailAddress(QString(), pool.text(textOf(i / 2))));
        return list;
    };
    std::vector<QString> texts;
    std::vector<CompactText> links;
    std::vector<OutOfLineList<MailAddress>> lists;
    for (int i = 0; i < count; ++i) {
        texts.push_back(pool.text(textOf(i)));
        links.push_back(pool.link(QStringLiteral("<%1>").arg(textOf(i))));
        lists.push_back(pool.addressesOfPooled(listOf(i)));
    }
    for (int i = 0; i < count; i += 7) {
        SCOPED_TRACE(i);
        const QString again = pool.text(textOf(i));
        ASSERT_EQ(again, textOf(i));
        ASSERT_EQ(again.constData(), texts[std::size_t(i)].constData());
        const CompactText link = pool.link(QStringLiteral("<%1>").arg(textOf(i)));
        ASSERT_EQ(link, QStringLiteral("<%1>").arg(textOf(i)));
        ASSERT_TRUE(link.sharesTextWith(links[std::size_t(i)]));
        const OutOfLineList<MailAddress> list = pool.addressesOfPooled(listOf(i));
        ASSERT_EQ(list.list(), listOf(i));
        ASSERT_TRUE(list.sharesListWith(lists[std::size_t(i)]));
        if (i + 1 < count) {
            ASSERT_FALSE(list.sharesListWith(lists[std::size_t(i + 1)]));
        }
    }
}

TEST(StoredMessageDecoder, APoolSharesWhatRecursAndKeepsEveryTextExact)
{
    // "é" composed and decomposed: canonically equal, but not the same text.
    const QString composed = QStringLiteral("Ren\u00e9"), decomposed = QStringLiteral("Rene\u0301");
    const auto row = [&](int uid, const QString &name, const QString &parent) {
        MailMessageFields f(QStringLiteral("F|%1").arg(uid), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.from = MailAddress(name, QStringLiteral("rene@example.com"));
        f.to = {MailAddress(QStringLiteral("Me"), QStringLiteral("me@example.com"))};
        f.subject = QStringLiteral("Plans");
        f.messageID = QStringLiteral("<%1@x>").arg(uid);
        if (!parent.isEmpty())
            f.inReplyTo = parent;
        return MailMessage(f);
    };
    const MailMessage written[] = {row(1, composed, {}), row(2, composed, QStringLiteral("<1@x>")),
                                   row(3, decomposed, QStringLiteral("<1@x>"))};
    TextPool pool;
    std::vector<MailMessage> read;
    for (const MailMessage &m : written) {
        // The fast path and the model's own decoder (a key the fast path does not know) both pool.
        QJsonObject o = m.toJson();
        const auto fast = decodeStoredMessage(compact(o), &pool);
        o.insert(QStringLiteral("laterKey"), 1);
        const auto slow = decodeStoredMessage(compact(o), &pool);
        ASSERT_TRUE(fast && slow);
        EXPECT_EQ(fast->fields(), m.fields());
        EXPECT_EQ((*slow)->from->name, m->from->name);
        EXPECT_EQ((*slow)->to.constData(), (*fast)->to.constData());
        read.push_back(*fast);
    }
    EXPECT_EQ(read[1]->from->name.constData(), read[0]->from->name.constData());
    EXPECT_EQ(read[2]->from->name, decomposed);
    EXPECT_NE(read[2]->from->name.constData(), read[0]->from->name.constData());
    EXPECT_EQ(read[2]->from->email.constData(), read[0]->from->email.constData());
    EXPECT_EQ(read[2]->to.constData(), read[0]->to.constData());
    EXPECT_EQ(read[2]->inReplyTo->storage(), read[1]->inReplyTo->storage());
    // A listing gives the newest first: a parent read after its reply holds
    // the text the reply names.
    TextPool newestFirst;
    const auto reply = decodeStoredMessage(compact(written[1].toJson()), &newestFirst);
    const auto parent = decodeStoredMessage(compact(written[0].toJson()), &newestFirst);
    ASSERT_TRUE(reply && parent);
    EXPECT_EQ(parent->fields(), written[0].fields());
    EXPECT_EQ((*parent)->messageID->storage(), (*reply)->inReplyTo->storage());
}

TEST(StoredMessageDecoder, SendersOfEveryFormReadBackExactlyAndEqualOnesShareOneValue)
{
    const MailAddress ann(QStringLiteral("Ann"), QStringLiteral("ann@x.org"));
    const MailAddress senders[] = {ann,
                                   MailAddress(QString(), QStringLiteral("bob@x.org")),
                                   MailAddress(QString(), QString()),
                                   MailAddress(QStringLiteral("Ren\u00e9"), QStringLiteral("rene@x.org")),
                                   MailAddress(QStringLiteral("Rene\u0301"), QStringLiteral("rene@x.org")),
                                   MailAddress(QStringLiteral("\u4f1a\u8b70 \U0001F4E8"), QStringLiteral("\u4f1a@\u4f8b.jp"))};
    const auto row = [](int uid, const MailAddress &from, const QList<MailAddress> &to) {
        MailMessageFields f(QStringLiteral("F|%1").arg(uid), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.from = from;
        f.to = to;
        f.subject = QStringLiteral("s");
        return MailMessage(f);
    };
    const QList<MailAddress> me{MailAddress(QStringLiteral("Me"), QStringLiteral("me@x.org"))};
    TextPool pool;
    // Each sender twice on the fast path, once on the model's own decoder
    // (a key the fast path does not know), and once without a pool.
    std::vector<std::vector<MailMessage>> read;
    int uid = 0;
    for (const MailAddress &a : senders) {
        SCOPED_TRACE(a.email.toStdString());
        std::vector<MailMessage> each;
        for (int form = 0; form < 4; ++form) {
            const MailMessage written = row(++uid, a, me);
            QJsonObject o = written.toJson();
            if (form == 2)
                o.insert(QStringLiteral("laterKey"), 1);
            const auto m = decodeStoredMessage(compact(o), form == 3 ? nullptr : &pool);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->fields(), written.fields());
            EXPECT_EQ((*m)->from->name, a.name);
            EXPECT_EQ((*m)->from->email, a.email);
            each.push_back(*m);
        }
        EXPECT_TRUE(each[1]->from.sharesStorageWith(each[0]->from));
        EXPECT_TRUE(each[2]->from.sharesStorageWith(each[0]->from));
        EXPECT_FALSE(each[3]->from.sharesStorageWith(each[0]->from));
        read.push_back(each);
    }
    // Senders that differ, if only in the form of one letter, share nothing.
    for (std::size_t i = 0; i < read.size(); ++i)
        for (std::size_t j = i + 1; j < read.size(); ++j)
            EXPECT_FALSE(read[i][0]->from.sharesStorageWith(read[j][0]->from)) << i << " " << j;
    // A sender is the list of that one address another message is sent to.
    const auto toAnn = decodeStoredMessage(compact(row(++uid, senders[1], {ann}).toJson()), &pool);
    ASSERT_TRUE(toAnn);
    EXPECT_TRUE((*toAnn)->to.sharesListWith(read[0][0]->from.asList()));
    EXPECT_EQ((*toAnn)->from.value(), senders[1]);
    // A write through one message's sender leaves the others as read.
    MailMessage changed = read[0][0];
    changed.update([](MailMessageFields &f) { f.from.edit().name = QStringLiteral("Ann B."); });
    EXPECT_EQ(changed->from->name, QStringLiteral("Ann B."));
    EXPECT_EQ(read[0][1]->from.value(), ann);
    EXPECT_EQ((*toAnn)->to.list(), QList<MailAddress>{ann});
}

// A sender or recipient list met again is known by its bytes: the same
// bytes give the same list, whatever brackets, braces, quotes or escapes its
// names hold, and bytes that differ in any of them give their own. A new
// pool never gets a list another pool gave.
TEST(StoredMessageDecoder, AddressesMetAgainAreKnownByTheirBytesAlone)
{
    const QList<MailAddress> forms[] = {
        {MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@x.org"))},
        {MailAddress(QStringLiteral("Ann]"), QStringLiteral("ann@x.org"))},
        {MailAddress(QStringLiteral("Ann}"), QStringLiteral("ann@x.org"))},
        {MailAddress(QStringLiteral("\"Ann\" [x]"), QStringLiteral("ann@x.org"))},
        {MailAddress(QStringLiteral("Ann \\"), QStringLiteral("ann@x.org"))},
        {MailAddress(QStringLiteral("Ann \\\""), QStringLiteral("ann@x.org"))},
        {MailAddress(QStringLiteral("Ann\n{"), QStringLiteral("ann@x.org"))},
        {MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@x.org")), MailAddress(QString(), QStringLiteral("bob@x.org"))},
        {MailAddress(QString(), QStringLiteral("bob@x.org")), MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@x.org"))},
        {MailAddress(QStringLiteral("Ren\u00e9 \U0001F4E8"), QStringLiteral("rene@x.org"))},
    };
    const auto row = [](int uid, const QList<MailAddress> &people) {
        MailMessageFields f(QStringLiteral("F|%1").arg(uid), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.from = people.first();
        f.to = people;
        f.cc = people;
        f.subject = QStringLiteral("s");
        return MailMessage(f);
    };
    TextPool pool;
    std::vector<std::pair<MailMessage, MailMessage>> read;
    int uid = 0;
    // Twice round, so that each is met again after all the others.
    for (int round = 0; round < 2; ++round)
        for (const QList<MailAddress> &people : forms) {
            SCOPED_TRACE(people.first().name.toStdString());
            const MailMessage written = row(++uid, people);
            const auto first = decodeStoredMessage(compact(written.toJson()), &pool);
            const auto again = decodeStoredMessage(compact(written.toJson()), &pool);
            ASSERT_TRUE(first && again);
            EXPECT_EQ(first->fields(), written.fields());
            EXPECT_EQ(again->fields(), written.fields());
            EXPECT_TRUE((*again)->to.sharesListWith((*first)->to));
            EXPECT_TRUE((*again)->cc.sharesListWith((*first)->to));
            EXPECT_TRUE((*again)->from.sharesStorageWith((*first)->from));
            if (round == 0)
                read.push_back({*first, written});
            else
                EXPECT_TRUE((*first)->to.sharesListWith(read[std::size_t(uid - 1) % read.size()].first->to));
        }
    for (std::size_t i = 0; i < read.size(); ++i)
        for (std::size_t j = i + 1; j < read.size(); ++j)
            EXPECT_FALSE(read[i].first->to.sharesListWith(read[j].first->to)) << i << " " << j;
    TextPool other;
    for (const auto &[first, written] : read) {
        const auto elsewhere = decodeStoredMessage(compact(written.toJson()), &other);
        ASSERT_TRUE(elsewhere);
        EXPECT_EQ(elsewhere->fields(), written.fields());
        EXPECT_FALSE((*elsewhere)->to.sharesListWith(first->to));
        EXPECT_FALSE((*elsewhere)->from.sharesStorageWith(first->from));
    }
    // A list cut short, or one whose names break off, is the model's to judge.
    TextPool broken;
    QByteArray cut = compact(row(1, forms[3]).toJson());
    cut.truncate(cut.indexOf("\"to\"") + 12);
    EXPECT_EQ(decodeStoredMessage(cut, &broken).has_value(), generic(cut).has_value());
    EXPECT_FALSE(decodeStoredMessage(cut, &broken).has_value());
}

// A list this thread hands out again and again is counted in batches taken
// ahead: every message holding it is still one holder, no more, no less,
// once the pool and what this thread kept of it are gone.
TEST(StoredMessageDecoder, ListsHandedOutOverAndOverAreCountedAsTheirHolders)
{
    const MailAddress me(QStringLiteral("Me"), QStringLiteral("me@x.org")), ann(QStringLiteral("Ann"), QStringLiteral("ann@x.org"));
    const auto row = [&](int uid) {
        MailMessageFields f(QStringLiteral("F|%1").arg(uid), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.from = ann;
        f.to = {me};
        f.cc = {ann, me};
        QByteArray bytes = compact(MailMessage(f).toJson());
        // Every other one escaped, and its Cc spaced past the length whose
        // bytes are kept: its texts read one by one and the list pooled again.
        if (uid % 2 == 0) {
            bytes.replace("@", "\\u0040");
            bytes.replace("\"cc\":[", "\"cc\":[" + QByteArray(300, ' '));
        }
        return bytes;
    };
    std::vector<MailMessage> read;
    {
        TextPool pool;
        for (int uid = 0; uid < 300; ++uid) {
            auto m = decodeStoredMessage(row(uid), &pool);
            ASSERT_TRUE(m) << uid;
            read.push_back(*m);
        }
    }
    // Another pool on this thread lets go of what it kept of the first.
    {
        TextPool next;
        ASSERT_TRUE(decodeStoredMessage(row(1), &next));
    }
    for (const MailMessage &m : read) {
        EXPECT_TRUE(m->to.sharesListWith(read.front()->to));
        EXPECT_TRUE(m->cc.sharesListWith(read.front()->cc));
        EXPECT_TRUE(m->from.sharesStorageWith(read.front()->from));
    }
    // A write through one message leaves every other as it was...
    read[7].update([&](MailMessageFields &f) {
        f.to.edit()[0] = ann;
        f.cc.edit()[0] = me;
        f.from.edit() = me;
    });
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (i == 7)
            continue;
        EXPECT_EQ(read[i]->to.list(), QList<MailAddress>{me}) << i;
        EXPECT_EQ(read[i]->cc.list(), (QList<MailAddress>{ann, me})) << i;
        EXPECT_EQ(read[i]->from.value(), ann) << i;
    }
    // ...and the last message holding them writes them in place.
    MailMessage last = read.back();
    read.clear();
    last.update([&](MailMessageFields &f) {
        const MailAddress *to = &f.to.at(0), *cc = &f.cc.at(0), *from = &f.from.value();
        f.to.edit()[0] = ann;
        f.cc.edit()[0] = me;
        f.from.edit() = me;
        EXPECT_EQ(&f.to.at(0), to);
        EXPECT_EQ(&f.cc.at(0), cc);
        EXPECT_EQ(&f.from.value(), from);
    });
}

TEST(StoredMessageDecoder, PooledTextsReadFromTheBytesMeetThoseReadWithEscapes)
{
    // The same sender and parent written plainly, with escapes, and by the
    // model's decoder: one pooled text each, every value as written.
    const auto row = [](int uid, const QByteArray &name, const QByteArray &parent, const QByteArray &extra = {}) {
        return "{\"accountID\":\"acc\",\"attachments\":[],\"bcc\":[],\"body\":\"\",\"cc\":[],\"date\":1,"
               "\"folderID\":\"F\",\"from\":{\"email\":\"z@x\",\"name\":\"" + name + "\"},\"hasAttachments\":false,"
               "\"id\":\"F|" + QByteArray::number(uid) + "\",\"inReplyTo\":\"" + parent + "\",\"isBodyLoaded\":false,"
               "\"isFlagged\":false,\"isUnread\":false,\"messageID\":\"" + parent + "\",\"replyTo\":[],\"snippet\":\"\","
               "\"subject\":\"s\",\"to\":[{\"email\":\"me@x\",\"name\":\"Zo\u00eb\"}]" + extra + "}";
    };
    TextPool pool;
    const QByteArray rows[] = {row(1, "Zo\xc3\xab \xf0\x9f\x98\x80", "<p@x>"), row(2, "Zo\\u00eb \\ud83d\\ude00", "<p\\u0040x>"),
                               row(3, "Zo\xc3\xab \xf0\x9f\x98\x80", "<p@x>", ",\"laterKey\":1"), row(4, "Zo\xc3\xab", "")};
    std::vector<MailMessage> read;
    for (const QByteArray &bytes : rows) {
        const auto m = decodeStoredMessage(bytes, &pool);
        ASSERT_TRUE(m) << bytes.toStdString();
        EXPECT_EQ(m->fields(), generic(bytes)->fields()) << bytes.toStdString();
        read.push_back(*m);
    }
    EXPECT_EQ(read[0]->from->name, QStringLiteral("Zo\u00eb \U0001F600"));
    for (int i : {1, 2}) {
        EXPECT_EQ(read[std::size_t(i)]->from->name.constData(), read[0]->from->name.constData());
        EXPECT_EQ(read[std::size_t(i)]->inReplyTo->storage(), read[0]->inReplyTo->storage());
        EXPECT_EQ(read[std::size_t(i)]->to.constData(), read[0]->to.constData());
    }
    // An empty In-Reply-To and Message-ID are there, and empty.
    ASSERT_TRUE(read[3]->inReplyTo && read[3]->messageID);
    EXPECT_TRUE(read[3]->inReplyTo->isEmpty() && read[3]->messageID->isEmpty());
    EXPECT_EQ(read[3]->to.constData(), read[0]->to.constData());
}

TEST(StoredMessageDecoder, AgreesWithTheModelOnOddAndBrokenRows)
{
    const QByteArray base = compact(fullMessage().toJson());
    auto with = [&](const char *key, const QJsonValue &value) {
        auto o = fullMessage().toJson();
        if (value.isUndefined())
            o.remove(QString::fromLatin1(key));
        else
            o.insert(QString::fromLatin1(key), value);
        return compact(o);
    };
    const QByteArray rows[] = {
        with("cc", QJsonValue::Undefined),             // a required key missing
        with("subject", QJsonValue::Null),             // null where text is required
        with("uid", 4294967296.0),                     // above 32 bits
        with("uid", -1),
        with("uid", 1.5),
        with("uid", QJsonValue::Null),                 // absent
        with("traits", QJsonValue::Null),
        with("date", QStringLiteral("yesterday")),     // wrong type
        with("isUnread", 1),
        with("from", QJsonObject{{"email", "x@y.z"}}), // no name
        with("to", QJsonArray{QJsonObject{{"name", "n"}, {"email", 5}}}),
        with("attachments", QJsonArray{QJsonObject{{"filename", "x"}}}),
        with("gmailLabels", QJsonArray{1}),
        with("extra", QJsonObject{{"nested", QJsonArray{1, 2, QJsonObject{}}}}), // the model ignores unknown keys
        with("id", QStringLiteral("\xF0\x9F\x98\x80 \"q\"")),
        QByteArray(base).replace("\"body\":\"body\"", "\"body\":\"\\ud83d\\ude00\\u00e9\""),
        QByteArray(base).replace("\"body\":\"body\"", "\"body\":\"\\ud83d alone\""),
        QByteArray(base).replace("\"body\":\"body\"", "\"body\":\"bad \\x escape\""),
        QByteArray(base).replace("\"body\":\"body\"", "\"body\":\"bad \xC3\x28 utf8\""),
        QByteArray(base).replace("\"body\":\"body\"", "\"body\":\"body\",\"body\":\"again\""),
        QByteArray(base).replace("\"isUnread\":true", "\"isUnread\":tru"),
        QByteArray(base) + "garbage",
        base.left(base.size() / 2),
        QByteArray("[]"),
        QByteArray(""),
        QByteArray("{\"date\":01}"),
    };
    // Well- and ill-formed UTF-8 after ASCII runs of every length up to two
    // of the 32-byte strides and more.
    std::vector<QByteArray> all(std::begin(rows), std::end(rows));
    for (const char *tail : {"\xC3\x28", "\xFF", "\xED\xA0\x80", "\xC0\xAF", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82"})
        for (int run = 0; run <= 70; ++run)
            all.push_back(QByteArray(base).replace("\"body\":\"body\"",
                                                   "\"body\":\"" + QByteArray(run, 'a') + tail + "\""));
    for (const auto &row : all) {
        SCOPED_TRACE(row.toStdString());
        const auto expected = generic(row);
        const auto got = decodeStoredMessage(row);
        ASSERT_EQ(bool(got), bool(expected));
        if (got) {
            EXPECT_EQ(got->fields(), expected->fields());
        }
        const auto fast = decodeStoredMessageFast(row);
        if (fast && expected) {
            EXPECT_EQ(fast->fields(), expected->fields());
        }
        EXPECT_FALSE(fast && !expected);
    }
}

TEST(StoredMessageDecoder, BothDecodersKnowEveryKeyTheModelWrites)
{
    const MailMessage m = fullMessage();
    const QJsonObject o = m.toJson();
    // The fast path stands aside at any key it does not know, so taking the
    // full form at all means it knows every key written.
    const auto fast = decodeStoredMessageFast(compact(o));
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->fields(), m.fields());
    // And the model reads every key back: leaving one out changes the result.
    for (const auto &key : o.keys()) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject without = o;
        without.remove(key);
        const auto back = generic(compact(without));
        EXPECT_TRUE(!back || back->fields() != m.fields());
    }
}

// The fast path knows a key by its whole name, in whatever order the row
// gives them, and each once: the keys shuffled read as the model reads them;
// a key repeated, or a name of a known key's length that differs from it in
// one letter, its case, or by a letter more or less, stands aside for the
// model's decoder, which decides as it always does (also where the name is
// another known key's, repeated).
TEST(StoredMessageDecoder, KeysAreKnownByTheirWholeNameInAnyOrderAndOnceOnly)
{
    const MailMessage m = fullMessage();
    const QJsonObject o = m.toJson();
    QStringList keys = o.keys();
    const auto row = [&](const QStringList &order, const QString &extra = QString()) {
        QByteArray out = "{";
        for (const QString &key : order) {
            if (out.size() > 1)
                out += ',';
            out += '"' + key.toUtf8() + "\":";
            const QByteArray value = QJsonDocument(QJsonArray{o.value(key)}).toJson(QJsonDocument::Compact);
            out += value.mid(1, value.size() - 2);
        }
        if (!extra.isEmpty())
            out += ",\"" + extra.toUtf8() + "\":1";
        return out + "}";
    };
    std::reverse(keys.begin(), keys.end());
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        const QByteArray shuffled = row(keys);
        const auto fast = decodeStoredMessageFast(shuffled);
        ASSERT_TRUE(fast);
        EXPECT_EQ(fast->fields(), m.fields());
        // Every third key to the front.
        QStringList next;
        for (qsizetype i = 0; i < keys.size(); i += 3)
            next.append(keys[i]);
        for (qsizetype i = 0; i < keys.size(); ++i)
            if (i % 3)
                next.append(keys[i]);
        keys = next;
    }
    QStringList near;
    for (const QString &key : o.keys()) {
        QString other = key;
        other[0] = other[0] == u'x' ? u'y' : u'x';
        QString last = key;
        last[last.size() - 1] = last.back() == u'x' ? u'y' : u'x';
        near << other << last << key.toUpper() << key + u'x' << key.left(key.size() - 1);
    }
    for (const QString &extra : std::as_const(near) + o.keys()) {
        SCOPED_TRACE(extra.toStdString());
        const QByteArray bytes = row(o.keys(), extra);
        EXPECT_FALSE(decodeStoredMessageFast(bytes));
        const auto expected = generic(bytes);
        const auto got = decodeStoredMessage(bytes);
        ASSERT_EQ(bool(got), bool(expected));
        if (got) {
            EXPECT_EQ(got->fields(), expected->fields());
        }
    }
}

TEST(StoredMessageDecoder, AKeyTheFastPathDoesNotKnowGoesToTheModel)
{
    // Rows written by a later version carry fields this fast path has never
    // seen; the model's decoder decides what they mean.
    for (const char *row : {"extra", "from"}) {
        SCOPED_TRACE(row);
        QJsonObject o = fullMessage().toJson();
        if (QByteArray(row) == "extra") {
            o.insert(QStringLiteral("pinnedAt"), 12.5);
        } else {
            QJsonObject from = o.value(QStringLiteral("from")).toObject();
            from.insert(QStringLiteral("verified"), true);
            o.insert(QStringLiteral("from"), from);
        }
        EXPECT_FALSE(decodeStoredMessageFast(compact(o)));
        const auto decoded = decodeStoredMessage(compact(o));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->fields(), generic(compact(o))->fields());
    }
}

TEST(StoredMessageDecoder, BodyTextsAgreeWithTheModelsBody)
{
    RemoteBody full;
    full.text = QStringLiteral("Line one\nline \"two\" \\ tab\t 😀 会議 \u0001");
    full.html = QStringLiteral("<p>Hello <b>there</b></p>\n");
    MailAttachment a;
    a.section = QStringLiteral("2");
    a.filename = QStringLiteral("a.pdf");
    a.mimeType = QStringLiteral("application/pdf");
    a.size = 1234;
    full.attachments = {a};
    const QByteArray base = compact(full.toJson());
    auto with = [&](const char *key, const QJsonValue &value) {
        auto o = full.toJson();
        if (value.isUndefined())
            o.remove(QString::fromLatin1(key));
        else
            o.insert(QString::fromLatin1(key), value);
        return compact(o);
    };
    // A body without attachments whose text is `raw`, as written.
    auto rawText = [](const QByteArray &raw) { return "{\"text\":" + raw + ",\"attachments\":[]}"; };
    struct Case {
        const char *name;
        QByteArray row;
        bool fast; // the fast path takes it up itself
    };
    const Case cases[] = {
        {"the model's own form", base, true},
        {"indented", QJsonDocument(full.toJson()).toJson(QJsonDocument::Indented), true},
        {"no attachments", with("attachments", QJsonArray()), true},
        {"text only", with("html", QJsonValue::Undefined), true},
        {"html null", with("html", QJsonValue::Null), true},
        {"neither", compact(QJsonObject{{"attachments", QJsonArray()}}), true},
        {"escapes", rawText("\"a\\ud83d\\ude00\\u00e9\\n\\\"b\\/\""), true},
        {"a lone escaped surrogate", rawText("\"\\ud83d alone\""), false},
        {"attachments missing", with("attachments", QJsonValue::Undefined), false},
        {"attachments the model refuses", with("attachments", QJsonArray{QJsonObject{{"filename", "x"}}}), false},
        {"attachments of the wrong type", with("attachments", QStringLiteral("none")), false},
        {"text of the wrong type", with("text", 5), false},
        {"a key of a later version", with("charset", QStringLiteral("utf-8")), false},
        {"text twice", QByteArray(base).replace("\"html\":", "\"text\":\"again\",\"html\":"), false},
        {"bad UTF-8", rawText("\"bad \xC3\x28 utf8\""), false},
        {"cut short", base.left(base.size() / 2), false},
        {"not an object", QByteArray("[]"), false},
        {"empty", QByteArray(""), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RemoteBody> expected;
        try {
            expected = RemoteBody::fromJson(json::parseObject(c.row));
        } catch (const std::exception &) {
        }
        const auto got = decodeStoredBodyTexts(c.row);
        ASSERT_EQ(bool(got), bool(expected));
        if (got) {
            EXPECT_EQ(got->text, expected->text);
            EXPECT_EQ(got->html, expected->html);
        }
        const auto fast = decodeStoredBodyTextsFast(c.row);
        EXPECT_EQ(bool(fast), c.fast);
        if (fast) {
            ASSERT_TRUE(expected);
            EXPECT_EQ(fast->text, expected->text);
            EXPECT_EQ(fast->html, expected->html);
        }
    }
}

namespace {

// Row i decoded on thread i % 4, all into one pool.
std::vector<std::optional<MailMessage>> decodedOnFourThreads(const std::vector<QByteArray> &rows, TextPool &pool)
{
    std::vector<std::optional<MailMessage>> pooled(rows.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = std::size_t(t); i < rows.size(); i += 4)
                pooled[i] = decodeStoredMessage(rows[i], &pool);
        });
    for (std::thread &t : threads)
        t.join();
    return pooled;
}

// Each pooled message reads as the plain decode of its row, and the
// Message-IDs and In-Reply-Tos of one text hold one storage. Counts the
// distinct link texts and the links read into `texts` and `links`.
void expectPlainWithLinksHeldOnce(const std::vector<QByteArray> &rows,
                                  const std::vector<std::optional<MailMessage>> &pooled, qsizetype &texts,
                                  qsizetype &links)
{
    QHash<QString, const void *> storage;
    const auto sharesOne = [&](const OptionalCompactText &link) {
        if (!link)
            return true;
        ++links;
        const auto known = storage.constFind(*link);
        if (known == storage.constEnd()) {
            storage.insert(*link, link->storage());
            return true;
        }
        return *known == link->storage();
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::optional<MailMessage> plain = decodeStoredMessage(rows[i]);
        ASSERT_TRUE(plain && pooled[i]) << i;
        ASSERT_EQ(pooled[i]->fields(), plain->fields()) << i;
        EXPECT_TRUE(sharesOne((*pooled[i])->messageID)) << i;
        EXPECT_TRUE(sharesOne((*pooled[i])->inReplyTo)) << i;
    }
    texts = storage.size();
}

} // namespace

// Many messages decoded at once on several threads into one pool, their
// parents anywhere among them (before, after, on another thread): each reads
// as the plain decoder reads it, and every Message-ID and In-Reply-To of one
// text holds one storage, while texts that differ in a code unit alone
// (composed and decomposed, or in case) stay apart.
TEST(StoredMessageDecoder, LinksDecodedSideBySideReadAsPlainAndShareOneTextEach)
{
    constexpr int count = 20000;
    const auto linkOf = [](int i) {
        // A third written with escapes, some composed, some decomposed, some in capitals.
        const QString at = i % 5 == 0 ? QStringLiteral("Ren\u00e9") : i % 5 == 1 ? QStringLiteral("Rene\u0301") : QStringLiteral("x");
        return QStringLiteral("<m%1.%2@%3>").arg(i / 2).arg(i % 2 ? QStringLiteral("A") : QStringLiteral("a")).arg(at);
    };
    std::vector<QByteArray> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        MailMessageFields f(QStringLiteral("F|%1").arg(i), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.subject = QStringLiteral("s");
        if (i % 7 != 0)
            f.messageID = linkOf(i);
        if (i % 3 != 0)
            f.inReplyTo = linkOf(int((quint64(i) * 7919u + 13u) % count));
        QByteArray bytes = compact(MailMessage(f).toJson());
        if (i % 3 == 1)
            bytes.replace("@", "\\u0040");
        rows.push_back(std::move(bytes));
    }
    TextPool pool;
    const std::vector<std::optional<MailMessage>> pooled = decodedOnFourThreads(rows, pool);
    qsizetype texts = 0, links = 0;
    expectPlainWithLinksHeldOnce(rows, pooled, texts, links);
}

// Row i goes to thread i % 4 and names the parent i / 4, so the four threads
// meet each new link at about the same time: a link one thread makes while
// another adds the same is still held once, and reads as the plain decode.
TEST(StoredMessageDecoder, LinksMetByFourThreadsAtOnceAreHeldOnce)
{
    constexpr int count = 24000;
    std::vector<QByteArray> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        MailMessageFields f(QStringLiteral("F|%1").arg(i), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.subject = QStringLiteral("s");
        f.messageID = QStringLiteral("<own%1.%2@x>").arg(i / 4).arg(i % 2);
        if (i % 5 != 4)
            f.inReplyTo = QStringLiteral("<p%1@Zo\u00eb>").arg(i / 4);
        QByteArray bytes = compact(MailMessage(f).toJson());
        if (i % 3 == 1)
            bytes.replace("@", "\\u0040");
        rows.push_back(std::move(bytes));
    }
    TextPool pool;
    const std::vector<std::optional<MailMessage>> pooled = decodedOnFourThreads(rows, pool);
    qsizetype texts = 0, links = 0;
    expectPlainWithLinksHeldOnce(rows, pooled, texts, links);
    // Each Message-ID is named by two rows, each parent by up to four.
    EXPECT_EQ(texts, qsizetype(count / 2 + count / 4));
    EXPECT_GT(links, texts * 2);
}

TEST(StoredMessageDecoder, AddressesDecodedSideBySideReadAsPlainAndShareOneStorageEach)
{
    // Row i goes to thread i % 4 and its texts come from i / 4, so the four
    // threads meet each new name, address and list at about the same time:
    // a text or list one thread makes while another adds the same is still
    // held once.
    constexpr int count = 24000;
    const auto nameOf = [](int k) {
        return k % 3 == 0 ? QStringLiteral("Zoë %1").arg(k) : k % 3 == 1 ? QStringLiteral("Ren\u0301e %1").arg(k) : QStringLiteral("N%1").arg(k);
    };
    const auto emailOf = [](int k) { return QStringLiteral("p%1@example.com").arg(k); };
    std::vector<QByteArray> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int k = i / 4;
        MailMessageFields f(QStringLiteral("F|%1").arg(i), QStringLiteral("acc"));
        f.folderID = QStringLiteral("F");
        f.subject = QStringLiteral("s");
        f.from = MailAddress(nameOf(k % 1500), emailOf(k % 1500));
        for (int r = 0; r < 1 + k % 3; ++r)
            f.to.append(MailAddress(r == 1 ? QString() : nameOf((k + r * 17) % 900), emailOf((k + r * 17) % 900)));
        if (k % 2 == 0)
            f.cc = {MailAddress(nameOf(k % 700), emailOf(k % 700))};
        QByteArray bytes = compact(MailMessage(f).toJson());
        if (i % 5 == 2)
            bytes.replace("@", "\\u0040");
        rows.push_back(std::move(bytes));
    }
    TextPool pool;
    const std::vector<std::optional<MailMessage>> pooled = decodedOnFourThreads(rows, pool);
    QHash<QString, const QChar *> texts;
    const auto textSharesOne = [&](const QString &text) {
        if (text.isEmpty())
            return true;
        const auto known = texts.constFind(text);
        if (known == texts.constEnd()) {
            texts.insert(text, text.constData());
            return true;
        }
        return *known == text.constData();
    };
    QHash<QList<QString>, const MailAddress *> lists;
    const auto listSharesOne = [&](const QList<MailAddress> &list) {
        if (list.isEmpty())
            return true;
        QList<QString> key;
        for (const MailAddress &a : list)
            key << a.name << a.email;
        const auto known = lists.constFind(key);
        if (known == lists.constEnd()) {
            lists.insert(key, list.constData());
            return true;
        }
        return *known == list.constData();
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::optional<MailMessage> plain = decodeStoredMessage(rows[i]);
        ASSERT_TRUE(plain && pooled[i]) << i;
        ASSERT_EQ(pooled[i]->fields(), plain->fields()) << i;
        const MailMessageFields &m = pooled[i]->fields();
        EXPECT_TRUE(textSharesOne(m.from->name) && textSharesOne(m.from->email)) << i;
        for (const MailAddress &a : m.to)
            EXPECT_TRUE(textSharesOne(a.name) && textSharesOne(a.email)) << i;
        EXPECT_TRUE(listSharesOne(m.to)) << i;
    }
}
