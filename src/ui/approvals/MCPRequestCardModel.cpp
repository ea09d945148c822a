/*
 * Turns one waiting request, and its draft once there is one, into the texts, rows and marks a
 * card can show. Most methods branch on the alternative held in the request's action, and a mail's
 * texts prefer the loaded draft over the agent's own fields where both exist. Names and folders
 * are looked up through the mail handle, which may be absent, so those lookups have a fallback.
 * The quote, folder count, start time, allowed accounts and draft problem are only read here and
 * are looked at afresh on each call, so they must be set before the text that depends on them is
 * asked for.
 */
#include "ui/approvals/MCPRequestCardModel.h"

#include "mail/model/MailAddress.h"
#include "mail/store/StoreDirectory.h"
#include "mail/model/MailMessage.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/StoredMessages.h"
#include "mcp/MCPClient.h"
#include "mcp/MCPFolder.h"
#include "platform/base/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <set>

namespace qb {

namespace {

// A name as the card shows it: on one line, turning nothing around, and cut when long.
QString shownName(const QString &name, qsizetype limit)
{
    // Whitespace is collapsed before the cut, so padding can't use up the limit. Callers take an
    // empty result to mean that there is no name and show the address instead.
    return MCPFolder::cutText(text::shownInLine(name).simplified(), limit);
}

// Falls back to the address when the sender has no name to show.
QString senderOf(const MailMessage &m)
{
    const QString name = m->from->shownName();
    return name.isEmpty() ? m->from->shownEmail() : name;
}

// An address as the card shows it: whole, with anything invisible in it made visible.
QString shownAddress(const QString &address)
{
    QString out = address;
    // Each invisible character is replaced and not dropped: an address with a zero-width space in
    // it would otherwise look exactly like the one without. Unlike a name, an address is never
    // cut, since its domain stands at the end.
    for (QChar &c : out)
        if (c.category() == QChar::Other_Format || c.category() == QChar::Other_Control)
            c = QChar(QChar::ReplacementCharacter);
    return out;
}

} // namespace

MCPRequestCardModel::Links MCPRequestCardModel::findLinks(const QString &body)
{
    return TextLinks::find(body);
}

namespace {

// A length over a day in days, hours and minutes, the parts that aren't 0.
QString lengthText(qint64 seconds)
{
    // Each remainder feeds the next smaller unit: 93784 seconds give 1 day, then 7384 left make 2
    // hours, then 184 left make 3 minutes. The last 4 seconds are dropped, so a length under a
    // minute gives an empty text; contextLine() only asks for lengths over a day.
    const qint64 days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    QStringList parts;
    const auto add = [&](qint64 n, const char *one, const char *many) {
        if (n > 0)
            parts.append(QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many));
    };
    add(days, "day", "days");
    add(hours, "hour", "hours");
    add(minutes, "minute", "minutes");
    return parts.join(QLatin1Char(' '));
}

} // namespace

// A missing draft is a normal state and not an error: subject(), wholeBody() and the recipient
// lists then use the request's own fields, while contextLine() gives nothing for a mail.
MCPRequestCardModel::MCPRequestCardModel(const MCPRequest &request, ApprovalMail mail, std::optional<Draft> draft)
    : m_request(request), m_mail(mail), m_draft(std::move(draft))
{
}

QString MCPRequestCardModel::clientName() const
{
    return shownName(MCPClient::displayName(m_request.client), 60);
}

// An entry that can't be parsed, or has no address in it, is shown as it was given, cut at 200.
// Otherwise only the name is cut, at 40, and the address follows in full.
QString MCPRequestCardModel::recipientText(const QString &entry)
{
    const auto a = MailAddress::parse(entry);
    if (!a || a->email.isEmpty())
        return shownName(entry, 200);
    const QString name = shownName(a->name, 40);
    return name.isEmpty() ? shownAddress(a->email) : name + QStringLiteral(" <") + shownAddress(a->email) + QLatin1Char('>');
}

// The last branch takes whatever the ones before it don't name, so a new kind of action needs a
// branch of its own here and in primaryTitle(). A note gives an empty headline.
QString MCPRequestCardModel::headline() const
{
    const QString who = clientName();
    QString text = std::visit(
        [&](const auto &a) -> QString {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, MCPRequest::Draft>) {
                return a.compose.replyTo ? who + QStringLiteral(" wants to save a reply as a draft")
                                         : who + QStringLiteral(" wants to save a draft");
            } else if constexpr (std::is_same_v<T, MCPRequest::Send>) {
                return a.compose.replyTo ? who + QStringLiteral(" wants to send a reply")
                                         : who + QStringLiteral(" wants to send an email");
            } else if constexpr (std::is_same_v<T, MCPRequest::Update>) {
                // This counts the messages asked for, whether or not the store has them, while
                // messageRows() and moreMessages() count only those found. With 10 asked for and 8
                // stored, the headline says 10 and the list shows 6 and 2 more.
                const QString n = QString::number(a.messageIDs.size());
                using C = MCPRequest::Change;
                switch (a.change) {
                case C::archive: return who + QStringLiteral(" wants to archive ") + n + QStringLiteral(" messages");
                case C::markRead: return who + QStringLiteral(" wants to mark ") + n + QStringLiteral(" messages as read");
                case C::markUnread:
                    return who + QStringLiteral(" wants to mark ") + n + QStringLiteral(" messages as unread");
                case C::star: return who + QStringLiteral(" wants to star ") + n + QStringLiteral(" messages");
                case C::unstar:
                    return who + QStringLiteral(" wants to remove the star from ") + n + QStringLiteral(" messages");
                case C::move: {
                    // The target folder is kept on the request itself and not in the action. If it
                    // can't be looked up, the name is left blank.
                    const auto folder = m_mail && m_request.folderID ? m_mail.directory->folder(*m_request.folderID) : std::nullopt;
                    return who + QStringLiteral(" wants to move ") + n + QStringLiteral(" messages to ")
                        + (folder ? folder->title() : QString());
                }
                case C::spam: return who + QStringLiteral(" wants to move ") + n + QStringLiteral(" messages to Spam");
                case C::remove: return who + QStringLiteral(" wants to delete ") + n + QStringLiteral(" messages");
                // Any other change has no headline, though primaryTitle() still names its button
                // "Approve".
                default: return {};
                }
            } else if constexpr (std::is_same_v<T, MCPRequest::Folder>) {
                const auto folder = m_mail && a.change.folderID ? m_mail.directory->folder(*a.change.folderID) : std::nullopt;
                return who + QStringLiteral(" wants to remove the folder ") + (folder ? folder->title() : QString());
            } else if constexpr (std::is_same_v<T, MCPRequest::Note>) {
                return {};
            } else {
                // A long title is cut with an ellipsis here and given whole in the details.
                return who + QStringLiteral(" wants to add “") + shownName(a.write.title, headlineTitleLimit)
                    + QStringLiteral("” to your calendar");
            }
        },
        m_request.action);
    // The singular form the localization table gives in English.
    if (const auto *u = std::get_if<MCPRequest::Update>(&m_request.action); u && u->messageIDs.size() == 1)
        text.replace(QStringLiteral(" 1 messages"), QStringLiteral(" 1 message"));
    return text;
}

// Nothing is returned for a mail without a draft, a folder not yet counted, or a note. An account
// that can't be found leaves its name blank but keeps the rest of the line.
std::optional<QString> MCPRequestCardModel::contextLine() const
{
    if (isCompose()) {
        // This test must come first: recipientNames() reads the draft without checking that it is
        // there.
        if (!m_draft)
            return std::nullopt;
        const auto account = m_mail ? m_mail.directory->account(m_draft->accountID) : std::nullopt;
        return recipientNames([](const QString &n) { return n; }) + QStringLiteral(" · from ")
            + (account ? account->displayName() : QString());
    }
    if (const auto *u = std::get_if<MCPRequest::Update>(&m_request.action)) {
        // The set names each account once and in sorted order: messages in Work, Home and Work
        // give "In Home, Work". Messages that aren't in the store add no name.
        std::set<QString> names;
        if (m_mail)
            for (const auto &id : u->messageIDs)
                if (const auto *m = m_mail.stored->find(id))
                    if (const auto a = m_mail.directory->account(m->accountID()))
                        names.insert(a->displayName());
        return QStringLiteral("In ") + QStringList(names.begin(), names.end()).join(QStringLiteral(", "));
    }
    if (const auto *f = std::get_if<MCPRequest::Folder>(&m_request.action)) {
        // Two states are kept apart: not counted yet, which shows no line, and counted without a
        // total, which is said below as an unknown number.
        if (!folderCounted)
            return std::nullopt;
        const auto account = m_mail ? m_mail.directory->account(f->change.accountID) : std::nullopt;
        const QString count = !folderTotal ? QStringLiteral("an unknown number of messages")
            : *folderTotal == 1            ? QStringLiteral("1 message")
                                           : QString::number(*folderTotal) + QStringLiteral(" messages");
        return QStringLiteral("In ") + (account ? account->displayName() : QString()) + QStringLiteral(" · ") + count
            + QStringLiteral(" in it; on most servers they go with it");
    }
    if (const auto *e = std::get_if<MCPRequest::Event>(&m_request.action)) {
        const QLocale locale;
        // Both ends are made local before their dates are compared, since the day can differ:
        // 22:30 UTC is 00:30 on the next day two hours to the east.
        const auto start = e->write.start.toDateTime().toLocalTime();
        const auto end = e->write.end.toDateTime().toLocalTime();
        // The year shows when the end falls in another one, so a long event can't pass for a short one.
        const QString dayForm = end.date().year() != start.date().year() ? QStringLiteral("dddd d MMMM yyyy")
                                                                          : QStringLiteral("dddd d MMMM");
        QString text;
        if (e->write.allDay) {
            // An all-day event always shows the year. Its end date is added only when it is later
            // than the start, so a one-day event shows a single date.
            text = locale.toString(start.date(), QStringLiteral("dddd d MMMM yyyy"));
            if (end.date() > start.date())
                text += QStringLiteral(" – ") + locale.toString(end.date(), QStringLiteral("dddd d MMMM yyyy"));
        } else {
            // The end's date is put in only when it differs from the start's, so an event within
            // one day reads as day, start time and end time.
            text = locale.toString(start.date(), dayForm) + QStringLiteral(", ")
                + locale.toString(start.time(), QLocale::ShortFormat) + QStringLiteral(" – ");
            if (end.date() != start.date())
                text += locale.toString(end.date(), dayForm) + QStringLiteral(", ");
            text += locale.toString(end.time(), QLocale::ShortFormat);
        }
        // An all-day event's end is its last day: both days count.
        if (e->write.allDay) {
            // From the 3rd to the 5th daysTo() gives 2, and adding 1 makes it "(3 days)". A single
            // day gives 1 and gets no note, nor does an end before the start.
            const qint64 days = start.date().daysTo(end.date()) + 1;
            if (days > 1)
                text += QStringLiteral(" (") + QString::number(days) + QStringLiteral(" days)");
            return text;
        }
        // The length is time really elapsed, so a change of the clocks in between counts. Exactly
        // 24 hours gets no note; 9:00 to 11:30 the next day is 95400 seconds and adds "(1 day 2
        // hours 30 minutes)".
        const qint64 seconds = start.secsTo(end);
        if (seconds > 86400)
            text += QStringLiteral(" (") + lengthText(seconds) + QLatin1Char(')');
        return text;
    }
    return std::nullopt;
}

// Needs a loaded draft, which both callers check first. `wrap` gets each name as plain, unescaped
// text, so a caller that builds HTML must escape it there. Entries that can't be parsed are left
// out of both the names and the count, though facts() still shows them.
QString MCPRequestCardModel::recipientNames(const std::function<QString(const QString &)> &wrap) const
{
    // Up to two names of a list, and how many more.
    const auto named = [&](const QStringList &entries) {
        QStringList names;
        for (const auto &entry : entries)
            if (const auto a = MailAddress::parse(entry))
                // A name that reads as another address comes with the one it stands for.
                names.append(wrap(shownName(a->name, 40).isEmpty() ? shownAddress(a->email)
                                  : a->nameNeedsAddress()           ? shownName(a->name, 40) + QStringLiteral(" <")
                                          + shownAddress(a->email) + QLatin1Char('>')
                                                                     : shownName(a->name, 40)));
        // Five names give the first two and then " +3". The names are already wrapped at this
        // point, so the commas and the count stay outside any markup.
        QString text = names.mid(0, 2).join(QStringLiteral(", "));
        if (names.size() > 2)
            text += QStringLiteral(" +") + QString::number(names.size() - 2);
        return text;
    };
    const QString to = named(m_draft->to), cc = named(m_draft->cc);
    if (cc.isEmpty())
        return QStringLiteral("To ") + to;
    if (to.isEmpty())
        return QStringLiteral("Cc ") + cc;
    return QStringLiteral("To ") + to + QStringLiteral(" · Cc ") + cc;
}

// Gives the same line as contextLine() with the recipients in bold; `names` is the colour they
// get. The two build the mail line separately, so a change to its wording has to be made in both.
std::optional<QString> MCPRequestCardModel::contextLineHtml(const QString &names) const
{
    const auto plain = contextLine();
    if (!plain)
        return std::nullopt;
    // Past this point the request is a mail and contextLine() gave a text, which together mean
    // that the draft is there to be read below.
    if (!isCompose())
        return plain->toHtmlEscaped();
    const auto account = m_mail ? m_mail.directory->account(m_draft->accountID) : std::nullopt;
    const QString open = QStringLiteral("<b style=\"color:%1\">").arg(names.toHtmlEscaped());
    // Escaping happens inside the wrapper, before the tags go around the name. It matters even for
    // ordinary mail, because a name that needs its address comes as "name <address>", and the
    // angle brackets would be read as a tag.
    const QString who = recipientNames([&](const QString &n) { return open + n.toHtmlEscaped() + QStringLiteral("</b>"); });
    return who + QStringLiteral(" · from ") + (account ? account->displayName() : QString()).toHtmlEscaped();
}

QString MCPRequestCardModel::reason() const
{
    return QStringLiteral("“") + m_request.reason + QStringLiteral("”");
}

// The draft's subject wins once it is loaded, then the request's own. A request that isn't a mail
// gives an empty text.
QString MCPRequestCardModel::subject() const
{
    const auto *c = m_request.compose();
    return text::shownInLine(m_draft ? m_draft->subject : c ? c->subject : QString());
}

QStringList MCPRequestCardModel::fileNames() const
{
    QStringList out;
    const auto *c = m_request.compose();
    if (!c)
        return out;
    // The two lists are matched by position. Where the folders run short, value() gives an empty
    // string, and placedName() then shows the file's name alone.
    const QStringList files = c->files.value_or(QStringList());
    const QStringList folders = c->fileFolders.value_or(QStringList());
    for (qsizetype i = 0; i < files.size(); ++i)
        out.append(placedName(QFileInfo(files[i]).fileName(), folders.value(i)));
    return out;
}

QString MCPRequestCardModel::placedName(const QString &given, const QString &folder)
{
    const QString name = text::shownInLine(given);
    if (folder.isEmpty())
        return name;
    const QString home = QDir::homePath();
    // The path is cleaned before it is compared, so "/home/me/docs/.." is recognised as the home
    // folder. The slash in the prefix test keeps "/home/men" from passing as something inside
    // "/home/me", while "/home/me/docs" becomes "~/docs".
    QString where = QDir::cleanPath(folder);
    if (where == home)
        where = QStringLiteral("~");
    else if (where.startsWith(home + QLatin1Char('/')))
        where = QStringLiteral("~") + where.mid(home.size());
    return name + QStringLiteral(" \u00b7 ") + where;
}

// Joins the first two lines that aren't blank, taken from the agent's own text even when a draft
// is loaded; wholeBody() is the one that prefers the draft.
QString MCPRequestCardModel::bodyPreview() const
{
    const auto *c = m_request.compose();
    if (!c)
        return {};
    QStringList lines;
    // The Unicode line and paragraph separators count as line ends too. A "\r\n" leaves an empty
    // part between its two characters, which is skipped: "Hi\r\n\r\nSee you\nBye" gives "Hi See
    // you".
    for (const auto &l : c->body.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]")), Qt::SkipEmptyParts)) {
        if (l.trimmed().isEmpty())
            continue;
        lines.append(l);
        // Only kept lines are counted, so blank ones don't use up the two.
        if (lines.size() == 2)
            break;
    }
    return lines.join(QLatin1Char(' '));
}

// A text at the limit stays whole. One that is 250 characters over it is cut there and ends in "[…
// 250 more characters]", so the reader knows that something is left out and how much.
QString MCPRequestCardModel::cutWhole(const QString &text)
{
    if (text.size() <= shownBodyLimit)
        return text;
    const qsizetype rest = text.size() - shownBodyLimit;
    return text.left(shownBodyLimit) + QStringLiteral("\n[… ") + QString::number(rest) + QStringLiteral(" more characters]");
}

QString MCPRequestCardModel::wholeBody() const
{
    const auto *c = m_request.compose();
    return cutWhole(m_draft ? m_draft->body : c ? c->body : QString());
}

// The draft and its quote are separate values, and the line needs both.
std::optional<QString> MCPRequestCardModel::quoteLine() const
{
    if (!m_draft || !quote)
        return std::nullopt;
    return quote->summary();
}

// A request dated less than two seconds before the start, or after it, gives no line: a difference
// of -1 is let off, while -2 and below count as having waited.
std::optional<QString> MCPRequestCardModel::waitedLine() const
{
    // Requests are dated to the second: one written in the second the app started is not older.
    if (!appStarted || m_request.created.secondsSince(*appStarted) > -2)
        return std::nullopt;
    const QLocale locale;
    const QDateTime when = m_request.created.toDateTime().toLocalTime();
    // The day compared with is the one the app started on, not today. A request from that day
    // shows its time alone, and one from an earlier day its date too.
    const QString at = when.date() == appStarted->toDateTime().toLocalTime().date()
        ? locale.toString(when.time(), QLocale::ShortFormat)
        : locale.toString(when, QLocale::ShortFormat);
    return QStringLiteral("Asked at ") + at + QStringLiteral(", before Quillbox started: it waited while Quillbox was closed.");
}

// Tells of two obstacles to a mail: its draft couldn't be made, or the draft's account is no
// longer among those allowed. A draft that is missing without a stated problem is no obstacle.
std::optional<QString> MCPRequestCardModel::problem() const
{
    if (isCompose() && !m_draft && draftProblem) {
        const bool sends = std::holds_alternative<MCPRequest::Send>(m_request.action);
        return *draftProblem + (sends ? QStringLiteral(" It can't be sent or edited.") : QStringLiteral(" It can't be saved or edited."));
    }
    // An unset list of allowed accounts raises no problem, while a list that is set but empty
    // rules out every account. The order matters, since the draft is read only after it is known
    // to exist.
    if (!isCompose() || !m_draft || !allowedAccounts || allowedAccounts->contains(m_draft->accountID))
        return std::nullopt;
    const auto account = m_mail ? m_mail.directory->account(m_draft->accountID) : std::nullopt;
    const bool sends = std::holds_alternative<MCPRequest::Send>(m_request.action);
    return QStringLiteral("AI apps may no longer use ") + (account ? account->address : QStringLiteral("its account"))
        + QStringLiteral(" in Quillbox, so this can't be ") + (sends ? QStringLiteral("sent.") : QStringLiteral("saved."));
}

// An empty list has several meanings: nobody is an outsider, the mail isn't a reply, or the
// message it answers isn't in the store and there is nobody to compare with.
QStringList MCPRequestCardModel::outsiders() const
{
    const auto *c = m_request.compose();
    if (!c || !c->replyTo || !m_mail)
        return {};
    const MailMessage *original = m_mail.stored->find(*c->replyTo);
    if (!original)
        return {};
    return DraftQuote::outsiders(recipients(), DraftQuote::peopleOn(*original), m_mail.directory->ownAddresses());
}

QList<MCPRequestCardModel::MessageRow> MCPRequestCardModel::messageRows() const
{
    QList<MessageRow> rows;
    const auto *u = std::get_if<MCPRequest::Update>(&m_request.action);
    if (!u || !m_mail)
        return rows;
    for (const auto &id : u->messageIDs)
        if (const auto *m = m_mail.stored->find(id)) {
            // The limit is tested only after a message was found, so the six rows are the first
            // six the store has and missing ones take no place. moreMessages() subtracts the same
            // six, and the two numbers must change together.
            if (rows.size() == 6)
                break;
            rows.append(MessageRow{senderOf(*m), text::shownInLine(QString((*m)->subject))});
        }
    return rows;
}

// Counts as messageRows() does, over stored messages only: 9 asked for with 8 stored gives 6 rows
// and 2 more. With six or fewer found it is 0.
qsizetype MCPRequestCardModel::moreMessages() const
{
    const auto *u = std::get_if<MCPRequest::Update>(&m_request.action);
    if (!u || !m_mail)
        return 0;
    qsizetype found = 0;
    for (const auto &id : u->messageIDs)
        if (m_mail.stored->find(id))
            ++found;
    return std::max<qsizetype>(0, found - 6);
}

// A loaded draft decides even when its list is empty; the request's list is used only while there
// is no draft.
QStringList MCPRequestCardModel::toRecipients() const
{
    if (m_draft)
        return m_draft->to;
    const auto *c = m_request.compose();
    return c ? c->to : QStringList();
}

QStringList MCPRequestCardModel::ccRecipients() const
{
    if (m_draft)
        return m_draft->cc;
    const auto *c = m_request.compose();
    return c ? c->cc : QStringList();
}

// Rows come in a fixed order: recipients, outsiders, the quote's warning, links, sender and
// attachments. Those for Cc, outsiders and the warning appear only when there is something to
// tell; the others always appear for a mail, so that "None" is said outright.
QList<MCPRequestCardModel::Fact> MCPRequestCardModel::facts() const
{
    QList<Fact> out;
    const auto *c = m_request.compose();
    if (!c)
        return out;
    // Recipients are put in lower case before they are looked up, so this set has to hold
    // lower-case addresses for a match.
    const auto own = m_mail ? m_mail.directory->ownAddresses() : QSet<QString>();
    // Addresses the user wrote to lately (the composers' recent recipients)
    // are no strangers, even before their sent mail is here.
    QSet<QString> recent;
    if (const StorePreferences *prefs = m_mail ? m_mail.directory->preferences() : nullptr)
        for (const QString &entry : prefs->recentRecipients())
            if (const auto a = MailAddress::parse(entry))
                recent.insert(a->email.toLower());
    // A row of its own for To and for Cc: every address whole, whatever name it carries.
    const auto row = [&](const QString &label, const QStringList &people) {
        // These addresses serve only the tests below. What the row shows is built from the
        // original entries, so one that can't be parsed still appears.
        QStringList addresses;
        for (const auto &p : people)
            if (const auto a = MailAddress::parse(p))
                addresses.append(a->email.toLower());
        // One new address marks the whole row: of two recipients, a single stranger is enough.
        // Without a way to count written mail, an address that is neither the user's own nor
        // recent is taken as new.
        const bool fresh = std::any_of(addresses.begin(), addresses.end(), [&](const QString &a) {
            return !own.contains(a) && (!writtenCount || writtenCount(a) == 0) && !recent.contains(a);
        });
        // A count is given only for a single address, since one number couldn't be tied to a
        // person among several. One recipient written to 4 times gives "Written 4×"; two familiar
        // ones give "Known".
        const qsizetype written = addresses.size() == 1 && writtenCount ? writtenCount(addresses.first()) : 0;
        QStringList shown;
        for (const auto &p : people)
            shown.append(recipientText(p));
        Fact fact{label, shown.join(QStringLiteral(", ")), {}, Mark::good};
        if (fresh) {
            fact.mark = QStringLiteral("New address");
            fact.tone = Mark::caution;
        } else if (written < 1) {
            fact.mark = QStringLiteral("Known");
        } else {
            fact.mark = QStringLiteral("Written %1×").arg(written);
        }
        return fact;
    };
    out.append(row(QStringLiteral("To"), toRecipients()));
    if (const QStringList cc = ccRecipients(); !cc.isEmpty())
        out.append(row(QStringLiteral("Cc"), cc));

    // A reply that goes to someone who wasn't on the message it answers takes its quote to them.
    if (const auto away = outsiders(); !away.isEmpty())
        out.append(Fact{QStringLiteral("Reply"), DraftQuote::outsidersText(away),
                        away.size() == 1 ? QStringLiteral("Outsider") : QStringLiteral("Outsiders"), Mark::caution});
    const bool quoted = m_draft && quote;
    // A login code or sign-in link the quote carries is named, as the sign-in banner finds them.
    if (quoted && !quote->warning().isEmpty()) {
        // The last case is reached when no login code is set, so it relies on warning() having
        // text only when the quote carries a code or a link.
        const QString mark = quote->loginCode && quote->signInLink ? QStringLiteral("Code and link")
            : quote->loginCode                                     ? QStringLiteral("Login code")
                                                                   : QStringLiteral("Sign-in link");
        out.append(Fact{quote->forwarded ? QStringLiteral("Forward") : QStringLiteral("Quote"), quote->warning(), mark,
                        Mark::caution});
    }
    // The links of what goes: the agent's words and the quote under them.
    const auto found = quoted ? findLinks(c->body).joined(quote->links) : findLinks(c->body);
    // Doubt is asked about only when no host was found, so a named host always takes precedence
    // over "May contain links". The text lists hosts, while the mark counts links.
    if (!found.hosts.isEmpty())
        out.append(Fact{QStringLiteral("Links"), found.hosts.join(QStringLiteral(", ")),
                        found.count == 1 ? QStringLiteral("1 link") : QStringLiteral("%1 links").arg(found.count),
                        Mark::caution});
    else if (found.doubt)
        out.append(Fact{QStringLiteral("Links"), QStringLiteral("May contain links"), QStringLiteral("Unsure"),
                        Mark::caution});
    else
        out.append(Fact{QStringLiteral("Links"), QStringLiteral("None"), QStringLiteral("None"), Mark::good});
    // The account can be looked up only through a draft, so the row stays cautious until there is
    // one.
    const auto account = m_draft && m_mail ? m_mail.directory->account(m_draft->accountID) : std::nullopt;
    // Only an account of the user's is marked as theirs: before the draft is made, or when it can't be, none is named.
    if (account)
        out.append(Fact{QStringLiteral("From"), account->address, QStringLiteral("Yours"), Mark::good});
    else
        out.append(Fact{QStringLiteral("From"), draftProblem ? QStringLiteral("None") : QStringLiteral("Not known yet"), {},
                        Mark::caution});
    // Files the agent attaches are named and marked, never hidden behind "None".
    const auto files = fileNames();
    // The names come from the request's own list of files, so they show before the draft is
    // loaded.
    if (files.isEmpty())
        out.append(Fact{QStringLiteral("Attachments"), QStringLiteral("None"), QStringLiteral("None"), Mark::good});
    else
        out.append(Fact{QStringLiteral("Attachments"), files.join(QStringLiteral(", ")),
                        files.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files.size()),
                        Mark::caution});
    return out;
}

// Serves a folder's removal as well as an event. Blank values add no row, so a request with
// nothing further to tell gives an empty list.
QList<MCPRequestCardModel::Fact> MCPRequestCardModel::eventDetails() const
{
    QList<Fact> out;
    const auto add = [&](const char *label, const QString &value) {
        if (!value.trimmed().isEmpty())
            out.append(Fact{QLatin1String(label), value, {}, Mark::good});
    };
    // The folder that goes, by its whole path: the headline names only its last level.
    if (const auto *f = std::get_if<MCPRequest::Folder>(&m_request.action)) {
        const auto folder = m_mail && f->change.folderID ? m_mail.directory->folder(*f->change.folderID) : std::nullopt;
        if (folder)
            add("Folder", folder->displayPath());
        return out;
    }
    const auto *e = std::get_if<MCPRequest::Event>(&m_request.action);
    if (!e)
        return out;
    // The limit is the one headline() cuts at, so the two must keep sharing it: a title longer
    // than that gets a row here, and one of exactly that length doesn't.
    if (e->write.title.size() > headlineTitleLimit)
        add("Title", cutWhole(e->write.title));
    add("Place", e->write.location);
    add("Link", e->write.url);
    add("Notes", e->write.notes);
    return out;
}

// Names the act itself, in step with the branches of headline(), so that the button and the
// sentence above it speak of the same thing.
QString MCPRequestCardModel::primaryTitle() const
{
    return std::visit(
        [&](const auto &a) -> QString {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, MCPRequest::Draft>) {
                return QStringLiteral("Save Draft");
            } else if constexpr (std::is_same_v<T, MCPRequest::Send>) {
                return QStringLiteral("Send");
            } else if constexpr (std::is_same_v<T, MCPRequest::Update>) {
                using C = MCPRequest::Change;
                switch (a.change) {
                case C::archive: return QStringLiteral("Archive");
                case C::markRead: return QStringLiteral("Mark as Read");
                case C::markUnread: return QStringLiteral("Mark as Unread");
                case C::star: return QStringLiteral("Star");
                case C::unstar: return QStringLiteral("Remove Star");
                case C::move: return QStringLiteral("Move");
                case C::spam: return QStringLiteral("Move to Spam");
                case C::remove: return QStringLiteral("Delete");
                default: return QStringLiteral("Approve");
                }
            } else if constexpr (std::is_same_v<T, MCPRequest::Folder>) {
                return QStringLiteral("Remove Folder");
            } else if constexpr (std::is_same_v<T, MCPRequest::Note>) {
                return QStringLiteral("Approve");
            } else {
                return QStringLiteral("Add to Calendar");
            }
        },
        m_request.action);
}

// Answers for the kind of request only: it is true for a mail whose draft isn't loaded or couldn't
// be made, so whether editing can start now has to be checked apart from this.
bool MCPRequestCardModel::offersEdit() const
{
    // Only a mail's draft is opened for editing (in the composer); an event is added as the agent asked.
    return isCompose();
}

} // namespace qb
