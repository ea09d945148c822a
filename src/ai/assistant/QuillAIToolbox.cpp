// The toolbox's state, the rules every tool reads its arguments by, the
// texts in which mail reaches the model, and the dispatch by tool name.

#include "ai/assistant/QuillAIToolbox.h"

#include "settings/PreferencesStore.h"
#include "mail/model/Localized.h"
#include "mail/store/StoredMessages.h"
#include "mail/model/MailLabels.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/StoreDirectory.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>
#include <cmath>
#include <limits>

namespace qb {

namespace {

// The first eight characters of a UUID written without braces are its first group, so the result
// is hex digits with no hyphen. The constructor calls this once, and both fenced() and defused()
// build their markers from the value it stores.
QString newFence()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
}

// Titles with a %@ placeholder hand in values; an empty list picks the overload of localized that
// takes none.
QString localTitle(const char *english, const char *comment, const QStringList &values = {})
{
    return values.isEmpty() ? localized(english, english, comment) : localized(english, english, comment, values);
}

} // namespace

// ---- notes ----

QString QuillAINote::title() const
{
    // Just the first line counts. For a text of "\nMilk" that line is empty, so the title is "New
    // Note" while preview() still shows "Milk".
    const QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.isEmpty() ? localized("New Note", "New Note", "The title of a note without text.") : first;
}

QString QuillAINote::preview() const
{
    // Splitting an empty text still gives one empty entry. The first entry is dropped because
    // title() shows it already.
    QStringList rest = text.split(QLatin1Char('\n'));
    if (!rest.isEmpty())
        rest.removeFirst();
    // Blank lines go and the others are trimmed and joined: "Shop\n\n milk \neggs" gives "milk
    // eggs".
    QStringList kept;
    for (const QString &line : rest)
        if (!line.trimmed().isEmpty())
            kept.append(line.trimmed());
    return kept.join(QLatin1Char(' '));
}

// Empty text hashes to the starting value. The multiplication is meant to overflow: on an unsigned
// type it wraps modulo 2^32, which is well defined.
quint32 QuillAINote::textHash(const QString &text)
{
    // FNV-1a over the UTF-8 bytes: the same on every run, unlike qHash.
    quint32 h = 2166136261u;
    for (const char c : text.toUtf8()) {
        // Where char is signed, a byte above 0x7F would widen to a negative number and flip the
        // upper bits too. The cast keeps the hash the same on every platform.
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

// ---- the toolbox ----

QuillAIToolbox::QuillAIToolbox(AssistantMail m, PreferencesStore *p) : mail(std::move(m)), preferences(p), fence(newFence()) {}

int QuillAIToolbox::intArgument(const QJsonValue &value, int fallback, int lowest, int highest)
{
    int n = fallback;
    if (value.isDouble()) {
        // JSON numbers arrive as doubles, and converting one outside int's range is undefined, so
        // the limits are tested before the cast. NaN needs its own test first: it compares false
        // with both limits and would reach the cast.
        const double d = value.toDouble();
        if (std::isnan(d))
            n = fallback;
        else if (d >= double(std::numeric_limits<int>::max()))
            n = highest;
        else if (d <= double(std::numeric_limits<int>::min()))
            n = lowest;
        else
            n = int(std::trunc(d));
    }
    return std::clamp(n, lowest, highest);
}

// Keeps "not a list of strings" apart from "an empty list". [" a ", "", "b"] gives a and b, []
// gives an empty list, and ["a", 3] gives nullopt as a whole rather than the part that could be
// read.
std::optional<QStringList> QuillAIToolbox::stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        QString s = item.toString();
        // Trims spaces and tabs but leaves line breaks. In an entry of nothing but blanks the two
        // ends meet, mid() returns an empty string and the entry is dropped.
        qsizetype a = 0, b = s.size();
        while (a < b && (s[a] == QLatin1Char(' ') || s[a] == QLatin1Char('\t')))
            ++a;
        while (b > a && (s[b - 1] == QLatin1Char(' ') || s[b - 1] == QLatin1Char('\t')))
            --b;
        s = s.mid(a, b - a);
        if (!s.isEmpty())
            out.append(s);
    }
    return out;
}

// Uses this computer's time zone but the C locale, so the day name and AM/PM stay English whatever
// language the user has set. 14:07 is written as 2:07 PM.
QString QuillAIToolbox::modelDate(Date date)
{
    const QDateTime local = date.toDateTime().toLocalTime();
    return QLocale::c().toString(local, QStringLiteral("ddd, MM/dd/yyyy, h:mm AP"));
}

// Reads a date and time the model wrote. With a zone it is an exact moment; without one it is the
// clock time on this computer. A date without a time matches none of the forms and gives nullopt.
std::optional<Date> QuillAIToolbox::parseDate(const QString &input)
{
    const QString text = input.trimmed();
    // Seconds are required here and the offset needs its colon. A text ending in +0200 misses this
    // pattern and the zoneless formats below too, so it is refused rather than read as local time.
    static const QRegularExpression zoned(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    // The pattern checks the shape alone. A month of 13 passes it but fails isValid(), and the
    // formats below then turn it down because of the zone at its end.
    if (zoned.match(text).hasMatch()) {
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (dt.isValid())
            return Date::fromDateTime(dt);
    }
    for (const QString &format : {QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"), QStringLiteral("yyyy-MM-dd'T'HH:mm"),
                                  QStringLiteral("yyyy-MM-dd HH:mm")}) {
        QDateTime dt = QDateTime::fromString(text, format);
        if (dt.isValid()) {
            // setTimeZone() keeps the date and clock as typed and changes which zone they belong
            // to, so 09:30 stays 09:30. Converting to the zone instead could move the hour.
            dt.setTimeZone(QTimeZone::systemTimeZone());
            return Date::fromDateTime(dt);
        }
    }
    return std::nullopt;
}

// Words for a call in progress, chosen by the tool's name. Tools without a case here, such as
// list_folders and open_message, get "Working".
QString QuillAIToolbox::activityTitle(const QString &name, const QString &arguments)
{
    const QJsonObject args = argumentsObject(arguments);
    const char *atWork = "QuillAI is at work.";
    // If the query is missing or not a string, toString() gives an empty string, so the title is
    // still built, with nothing between the quotes.
    if (name == QLatin1String("search_mail"))
        return localTitle("Searching mail for \u201c%@\u201d", "QuillAI is at work; the placeholder is what it looks for.",
                          {args.value(QLatin1String("query")).toString()});
    if (name == QLatin1String("list_mail"))
        return localTitle("Looking at the mail", "QuillAI is at work: reading a mailbox's list.");
    if (name == QLatin1String("read_message") || name == QLatin1String("read_thread"))
        return localTitle("Reading the message", atWork);
    if (name == QLatin1String("compose_email"))
        return localTitle("Writing the email", atWork);
    if (name == QLatin1String("update_messages"))
        return localTitle("Filing the mail", "QuillAI is at work: archiving, moving, marking messages.");
    if (name == QLatin1String("find_contact"))
        return localTitle("Looking up %@", "QuillAI is at work; the placeholder is a person's name.",
                          {args.value(QLatin1String("name")).toString()});
    if (name == QLatin1String("find_settings") || name == QLatin1String("change_setting")
        || name == QLatin1String("open_settings"))
        return localTitle("Looking at the settings", atWork);
    if (name == QLatin1String("find_files") || name == QLatin1String("read_file"))
        return localTitle("Looking at the files", "QuillAI is at work: files on the Mac, or ones the user attached.");
    if (name == QLatin1String("list_notes") || name == QLatin1String("read_note"))
        return localTitle("Reading the notes", "QuillAI is at work: the user's Notes.");
    if (name == QLatin1String("write_note"))
        return localTitle("Writing in the notes", "QuillAI is at work: the user's Notes.");
    if (name == QLatin1String("list_events"))
        return localTitle("Looking at the calendar", "QuillAI is at work: the user's calendar.");
    if (name == QLatin1String("add_event"))
        return localTitle("Making the event", "QuillAI is at work: a calendar event.");
    return localTitle("Working", atWork);
}

// Built on first use and shared by reference afterwards. visibleMessage() gives the same nullopt
// for an unknown id and for a message outside what canSee() allows, and this text makes no
// difference between them either.
const QuillAIOutcome &QuillAIToolbox::noSuchMessage()
{
    static const QuillAIOutcome outcome =
        QuillAIOutcome::error(QStringLiteral("No message with that id: find it with search_mail or list_mail first."));
    return outcome;
}

QString QuillAIToolbox::addressText(const QString &name, const QString &address)
{
    return name.isEmpty() ? address : name + QStringLiteral(" <") + address + QLatin1Char('>');
}

// Wraps text from outside in markers that carry this toolbox's id. The word is replaced in any mix
// of upper and lower case, so the markers added below are the only ones left in the result.
QString QuillAIToolbox::fenced(const QString &text) const
{
    // A closer planted in the text must not end the fence early.
    static const QRegularExpression word(QStringLiteral("email_content"), QRegularExpression::CaseInsensitiveOption);
    QString inner = text;
    inner.replace(word, QStringLiteral("email-content"));
    // defused() compares these markers character by character. A change to their spelling, spacing
    // or quotes has to be made there too, or it will rewrite the toolbox's own fences.
    return QStringLiteral("<email_content id=\"") + fence + QStringLiteral("\">\n") + inner
           + QStringLiteral("\n</email_content id=\"") + fence + QStringLiteral("\">");
}

// Goes over a tool's finished answer and changes email_content to email-content wherever it is not
// part of a marker with the current id. A marker with another id loses its underscore, while text
// already wrapped by fenced() passes through unchanged.
QString QuillAIToolbox::defused(const QString &answer) const
{
    // Inner text of our fences is defused already: only the exact markers with our id are ours.
    const QString word = QStringLiteral("email_content");
    const QString open = QStringLiteral("<email_content id=\"") + fence + QStringLiteral("\">");
    const QString close = QStringLiteral("</email_content id=\"") + fence + QStringLiteral("\">");
    QString out;
    out.reserve(answer.size());
    qsizetype from = 0;
    // Each round copies the text before the hit, then the word in one of its two spellings, and
    // moves past it. The search is case-insensitive so that odd spellings are found, though a
    // marker of ours must match exactly.
    for (qsizetype at = answer.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = answer.indexOf(word, from, Qt::CaseInsensitive)) {
        // The hit is on the word, so an opener starts one character earlier, at "<", and a closer
        // two earlier, at "</". The checks on at keep the start from going negative; near the end
        // mid() returns a shorter view, which simply doesn't match.
        const bool ours = (at >= 1 && QStringView(answer).mid(at - 1, open.size()) == open)
            || (at >= 2 && QStringView(answer).mid(at - 2, close.size()) == close);
        out += answer.mid(from, at - from);
        out += ours ? word : QStringLiteral("email-content");
        from = at + word.size();
    }
    out += answer.mid(from);
    return out;
}

// The rule for which mail the tools may show: it lies in the scoped account, if a scope is set,
// and in a known folder other than spam and trash. A message whose folder can't be found is
// hidden.
bool QuillAIToolbox::canSee(const MailMessage &message) const
{
    if (!mail)
        return false;
    if (scope && *scope != message.accountID())
        return false;
    const auto folder = mail.directory->folder(message->folderID);
    return folder && folder->role != MailFolder::Role::spam && folder->role != MailFolder::Role::trash;
}

// Looks up an id from the model and applies canSee(). The result is returned by value, so a caller
// that later waits does not hold a pointer into the store.
std::optional<MailMessage> QuillAIToolbox::visibleMessage(const QJsonValue &id) const
{
    if (!mail || !id.isString())
        return std::nullopt;
    const MailMessage *m = mail.stored->find(id.toString());
    if (!m || !canSee(*m))
        return std::nullopt;
    return *m;
}

// Gives a visible message after asking for its body if that isn't loaded yet. The id is taken by
// value because a coroutine may outlive its caller's argument.
QCoro::Task<std::optional<MailMessage>> QuillAIToolbox::messageWithBody(QJsonValue id)
{
    const auto found = visibleMessage(id);
    if (!found)
        co_return std::nullopt;
    // The key and the mail handle are copied before the wait, and the code after it uses these
    // locals rather than members.
    const QString key = found->id();
    const AssistantMail s = mail;
    if (!(*found)->isBodyLoaded)
        co_await s.bodies->loadBodies(QStringList(key), false);
    // Things may have changed during the wait, so the handle is tested again and the message
    // looked up afresh. The copy in found dates from before the load, and a message that has since
    // left the store gives nullopt.
    if (!s)
        co_return std::nullopt;
    const MailMessage *again = s.stored->find(key);
    if (!again)
        co_return std::nullopt;
    co_return *again;
}

QString QuillAIToolbox::folderTitle(const MailFolder &folder)
{
    return folder.title();
}

// Unknown parts don't fail: with neither folder nor account found, the text is "? ()".
QString QuillAIToolbox::place(const MailMessage &message) const
{
    const auto folder = mail ? mail.directory->folder(message->folderID) : std::nullopt;
    const auto account = mail ? mail.directory->account(message.accountID()) : std::nullopt;
    return (folder ? folderTitle(*folder) : QStringLiteral("?")) + QStringLiteral(" (")
           + (account ? account->address : QString()) + QLatin1Char(')');
}

// One message as "key: value" lines, for lists. The text is not fenced here; summaryList() does
// that for the whole list.
QString QuillAIToolbox::summary(const MailMessage &m) const
{
    QStringList lines{QStringLiteral("id: ") + m.id(), QStringLiteral("from: ") + addressText(m->from->name, m->from->email),
                      QStringLiteral("date: ") + modelDate(m->date), QStringLiteral("where: ") + place(m),
                      QStringLiteral("subject: ") + (m->subject.isEmpty() ? QStringLiteral("(no subject)") : m->subject)};
    QStringList marks;
    if (m->isUnread)
        marks.append(QStringLiteral("unread"));
    if (m->isFlagged)
        marks.append(QStringLiteral("starred"));
    if (m->hasAttachments)
        marks.append(QStringLiteral("attachments"));
    if (!marks.isEmpty())
        lines.append(QStringLiteral("marks: ") + marks.join(QStringLiteral(", ")));
    // The display snippet comes first and the stored one stands in when it is empty. With both
    // empty there is no preview line at all.
    QString preview = m->displaySnippet();
    if (preview.isEmpty())
        preview = m->snippet;
    if (!preview.isEmpty())
        lines.append(QStringLiteral("preview: ") + preview.left(200));
    return lines.join(QLatin1Char('\n'));
}

// Blank lines separate the messages and a single fence holds them all. An empty list still gives a
// fence, with nothing in it.
QString QuillAIToolbox::summaryList(const QList<MailMessage> &messages) const
{
    QStringList entries;
    for (const MailMessage &m : messages)
        entries.append(summary(m));
    return fenced(entries.join(QStringLiteral("\n\n")));
}

// One message in full: headers, a blank line, then the body. The result is unfenced, so whoever
// passes it to the model has to wrap it. limit applies to the body alone: at 1000, a body of 1500
// characters keeps its first 1000 and gains the notice, with the headers on top.
QString QuillAIToolbox::messageText(const MailMessage &m, int limit) const
{
    auto addresses = [](const QList<MailAddress> &list) {
        QStringList out;
        for (const MailAddress &a : list)
            out.append(addressText(a.name, a.email));
        return out.join(QStringLiteral(", "));
    };
    QStringList lines{QStringLiteral("id: ") + m.id(), QStringLiteral("from: ") + addressText(m->from->name, m->from->email),
                      QStringLiteral("to: ") + addresses(m->to)};
    if (!m->cc.isEmpty())
        lines.append(QStringLiteral("cc: ") + addresses(m->cc));
    lines.append(QStringLiteral("date: ") + modelDate(m->date));
    lines.append(QStringLiteral("where: ") + place(m));
    lines.append(QStringLiteral("subject: ") + m->subject);
    // The flag may be set while the list of attachments is empty. The line is then left out rather
    // than written without names.
    if (m->hasAttachments || !m->attachments.isEmpty()) {
        QStringList names;
        for (const MailAttachment &a : m->attachments)
            names.append(a.filename);
        if (!names.isEmpty())
            lines.append(QStringLiteral("attachments: ") + names.join(QStringLiteral(", ")));
    }
    // Joined with line breaks, this empty entry becomes the blank line between the headers and the
    // body.
    lines.append(QString());
    QString body = m->body.isEmpty() ? m->displaySnippet() : m->body;
    if (body.size() > limit)
        body = body.left(limit) + restLeftOut();
    lines.append(body);
    return lines.join(QLatin1Char('\n'));
}

// Takes the list by value so it can sort its own copy. The limit counts distinct messages: from A,
// a second copy of A, and B, a limit of 2 gives A and B.
QList<MailMessage> QuillAIToolbox::newestDistinct(QList<MailMessage> messages, int limit)
{
    // A stable sort leaves messages with equal dates in the order they came in. Sorting before the
    // loop means the newest copy of a duplicate is the one kept.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    QSet<QString> seen;
    QList<MailMessage> out;
    for (const MailMessage &m : std::as_const(messages)) {
        // Tested before anything is added, so a limit of zero or less gives an empty list.
        if (out.size() >= limit)
            break;
        // The account is part of the key: copies of a mail in two folders of one account count
        // once, copies in two accounts both stay. Without a Message-ID the message's own id stands
        // in, so such mails are not merged with each other.
        const QString key = m->messageID && !m->messageID->isEmpty() ? m.accountID() + QLatin1Char('\n') + *m->messageID
                                                                      : QStringLiteral("id\n") + m.id();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(m);
    }
    return out;
}

// Picks the first label: term out of a search and returns the id it names, whether that is a
// folder, and the rest of the query. label:"To Do" invoice looks for To Do and leaves invoice.
LabelMatch QuillAIToolbox::resolveLabel(const QString &query) const
{
    // The quoted form is tried first so that a name may contain spaces; otherwise the name ends at
    // the next blank.
    static const QRegularExpression term(QStringLiteral("label:(\"[^\"]+\"|\\S+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = term.match(query);
    if (!match.hasMatch() || !mail)
        return {};
    // Six is the length of "label:". The loops below also handle a quote that was never closed:
    // label:"Work falls to the unquoted form and still gives Work.
    QString name = match.captured(0).mid(6);
    while (name.startsWith(QLatin1Char('"')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('"')))
        name.chop(1);
    QString rest = query;
    // A space takes the term's place so the words on either side don't run together.
    rest.replace(match.capturedStart(0), match.capturedLength(0), QStringLiteral(" "));
    rest = trimmedSpacesTabs(rest);
    // Labels are tried before folders, so a label wins over a folder of the same name.
    for (const MailLabel &label : mail.labels->labels())
        if (label.name.compare(name, Qt::CaseInsensitive) == 0)
            return {label.id, false, rest};
    // The first folder that matches by title or by path wins, in the order of the accounts. Spam
    // and trash are skipped, as in canSee().
    for (const MailAccount &account : mail.directory->accounts())
        for (const MailFolder &folder : mail.directory->accountFolders(account.id)) {
            if (folder.role == MailFolder::Role::spam || folder.role == MailFolder::Role::trash)
                continue;
            if (folderTitle(folder).compare(name, Qt::CaseInsensitive) == 0
                || folder.path.compare(name, Qt::CaseInsensitive) == 0)
                return {folder.id(), true, rest};
        }
    // A name that matches nothing gives the same empty result as a query without the term, and the
    // rest of the query is not returned with it.
    return {};
}

// One account's heading and a line per folder, with the folder_id a tool call can refer to. Spam
// and trash are left out in keeping with canSee(). Without mail, just the heading remains.
QString QuillAIToolbox::folderBlock(const MailAccount &account) const
{
    QStringList lines;
    if (mail)
        for (const MailFolder &f : mail.directory->accountFolders(account.id)) {
            if (f.role == MailFolder::Role::spam || f.role == MailFolder::Role::trash)
                continue;
            lines.append(QStringLiteral("  - ") + folderTitle(f) + QStringLiteral(" [") + MailFolder::rawValue(f.role).toLower()
                         + QStringLiteral("] folder_id: ") + f.id());
        }
    return account.displayName() + QStringLiteral(" <") + account.address + QStringLiteral(">\n")
           + lines.join(QLatin1Char('\n'));
}

const QList<QuillAISetting> &QuillAIToolbox::settings()
{
    // Built on the first call and kept, so the titles stay in the language that was in use at that
    // moment.
    static const QList<QuillAISetting> all = [] {
        // The last value has three states, and unset is not the same as false: block_trackers
        // carries false, load_remote_images true and smart_inbox none.
        auto s = [](const char *key, const char *title, const char *property, std::optional<bool> lowers = std::nullopt) {
            return QuillAISetting{QString::fromLatin1(key), localized(title), QString::fromLatin1(property), lowers};
        };
        return QList<QuillAISetting>{
            s("smart_inbox", "Smart Inbox", "smartInbox"),
            s("group_conversations", "Group messages into conversations", "groupsConversations"),
            s("load_remote_images", "Load remote images", "loadsRemoteImages", true),
            s("block_trackers", "Block trackers", "blocksTrackers", false),
            s("track_sent_mail", "Track sent mail", "tracksSentMail", true),
            s("read_receipts", "Ask for read receipts", "asksReadReceipts", true),
            s("notify_vip_only", "Notify only for VIPs", "notifiesVIPOnly"),
            s("notify_primary_only", "Notify only for Primary", "notifiesPrimaryOnly"),
            s("drawn_avatars", "Drawn avatars", "drawsAvatars"),
            s("add_signature", "Add the signature", "addsSignature"),
            s("reply_suggestions", "Reply suggestions", "suggestsReplies"),
            s("needs_reply", "Needs Reply", "marksNeedsReply"),
            s("custom_colors", "Custom colours", "usesCustomColors"),
        };
    }();
    return all;
}

// Turns the call's argument text into an object and goes through the other run(), so outside text
// is noted and the answer defused on this path too.
QCoro::Task<QuillAIOutcome> QuillAIToolbox::run(AgentToolCall call)
{
    QuillAIOutcome outcome = co_await run(call.name, argumentsObject(call.arguments));
    co_return outcome;
}

// Decides by name alone, before the tool has run. A new tool that returns text from outside has to
// be added here, or run() will not record that such text was read.
bool QuillAIToolbox::bringsOutsideText(const QString &tool)
{
    // Calendar text is outside text too: invitations, shared calendars and agents write events.
    static const QSet<QString> tools{QStringLiteral("search_mail"), QStringLiteral("list_mail"),  QStringLiteral("read_message"),
                                     QStringLiteral("read_thread"), QStringLiteral("find_contact"), QStringLiteral("read_file"),
                                     QStringLiteral("list_notes"),  QStringLiteral("read_note"),    QStringLiteral("list_events")};
    return tools.contains(tool);
}

// Names the source in words for the user. A tool listed in bringsOutsideText() without a case here
// is described as "your mail"; one not listed there gives a null string.
QString QuillAIToolbox::outsideSource(const QString &tool)
{
    if (!bringsOutsideText(tool))
        return {};
    if (tool == QLatin1String("read_file"))
        return QStringLiteral("your files");
    if (tool == QLatin1String("list_notes") || tool == QLatin1String("read_note"))
        return QStringLiteral("your notes");
    if (tool == QLatin1String("find_contact"))
        return QStringLiteral("your contacts");
    if (tool == QLatin1String("list_events"))
        return QStringLiteral("your calendar");
    return QStringLiteral("your mail");
}

// The flag is set even when the source is empty. Sources keep the order of first reading without
// repeats, so two searches leave one "your mail".
void QuillAIToolbox::noteOutsideText(const QString &source)
{
    readOutsideText = true;
    if (!source.isEmpty() && !readFrom.contains(source))
        readFrom.append(source);
}

// The path for every call by name. Both parameters are taken by value so that they live in the
// coroutine while the tool waits.
QCoro::Task<QuillAIOutcome> QuillAIToolbox::run(QString name, QJsonObject a)
{
    // Noted before the tool starts, so the mark is already there during the wait, and it stays if
    // the tool ends in an error.
    if (bringsOutsideText(name))
        noteOutsideText(outsideSource(name));
    QuillAIOutcome outcome = co_await answer(name, a);
    // Whatever a tool echoes from outside, only our own fence keeps its markers.
    outcome.content = defused(outcome.content);
    co_return outcome;
}

// Finds the tool by its name and runs it. run() is the way in: called directly, this would neither
// note outside text nor defuse the answer.
QCoro::Task<QuillAIOutcome> QuillAIToolbox::answer(QString name, QJsonObject a)
{
    // The awaiting tools; the others answer at once.
    using Waiting = QCoro::Task<QuillAIOutcome> (QuillAIToolbox::*)(QJsonObject);
    static const QHash<QString, Waiting> waiting{
        {QStringLiteral("search_mail"), &QuillAIToolbox::searchMail},
        {QStringLiteral("read_message"), &QuillAIToolbox::readMessage},
        {QStringLiteral("read_thread"), &QuillAIToolbox::readThread},
        {QStringLiteral("compose_email"), &QuillAIToolbox::draftEmail},
        {QStringLiteral("update_messages"), &QuillAIToolbox::updateMessages},
        {QStringLiteral("find_contact"), &QuillAIToolbox::findContact},
        {QStringLiteral("change_setting"), &QuillAIToolbox::changeSetting},
        {QStringLiteral("read_file"), &QuillAIToolbox::readFile},
    };
    // A missing name gives a null member pointer, which tests false, and the search goes on with
    // the tools below.
    if (const auto tool = waiting.value(name)) {
        QuillAIOutcome outcome = co_await (this->*tool)(a);
        co_return outcome;
    }
    if (name == QLatin1String("list_mail"))
        co_return listMail(a);
    if (name == QLatin1String("list_folders"))
        co_return listFolders();
    if (name == QLatin1String("open_message"))
        co_return openMessage(a);
    if (name == QLatin1String("find_settings"))
        co_return findSettings(a);
    if (name == QLatin1String("open_settings"))
        co_return openSettings(a);
    if (name == QLatin1String("find_files"))
        co_return findFiles(a);
    if (name == QLatin1String("list_notes"))
        co_return listNotes(a);
    if (name == QLatin1String("read_note"))
        co_return readNote(a);
    if (name == QLatin1String("write_note"))
        co_return writeNote(a);
    if (name == QLatin1String("list_events"))
        co_return listEvents(a);
    if (name == QLatin1String("add_event"))
        co_return addEvent(a);
    // The model gets an ordinary error outcome for a name it made up. The name is echoed as
    // written, and run() defuses it along with the rest of the content.
    co_return QuillAIOutcome::error(QStringLiteral("There is no tool named ") + name + QLatin1Char('.'));
}

} // namespace qb
