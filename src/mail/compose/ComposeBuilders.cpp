/*
 * Builds drafts as plain values from a message, an account and the app's identity; nothing is kept
 * between calls, though signature and tracker choices read the shared preferences. Replies and
 * forwards settle the recipients and the signing account, then put together a plain body and,
 * where possible, an HTML body from the same header text. The plain and HTML signature helpers
 * follow matching rules, so an account with either kind of signature never also gets the app's
 * line. Sender ids join the account id and the lower-cased address, which lets a draft be matched
 * to an entry of the sender list.
 */
#include "mail/compose/ComposeBuilders.h"

#include "mail/model/MailMessage.h"
#include "settings/PreferencesStore.h"
#include "mail/model/Localized.h"
#include "mail/text/ComposeHTML.h"
#include "mail/text/HTMLSanitizer.h"
#include "mail/text/MailHTML.h"
#include "mail/text/TrackerShield.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>

namespace qb::Compose {

namespace {

// Empty lines in front of an HTML signature block, the counterpart of the line breaks sentWithLine
// puts before a plain one.
const QString spacer = QStringLiteral("<div><br></div><div><br></div>");

// Falls back from the given name to the running application's and then to a fixed one, so the
// "Sent with" line never lacks a name.
QString appName(const AppIdentity &app)
{
    if (!app.name.isEmpty())
        return app.name;
    return QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Quillbox")
                                                         : QCoreApplication::applicationName();
}

// A signature of nothing but whitespace is treated as none, so the app's line can still take its
// place. Markup is not looked into: an HTML signature made of empty tags counts.
bool counts(const std::optional<QString> &signature)
{
    return signature && !text::trimmedWhitespaceAndNewlines(*signature).isEmpty();
}

bool containsAddress(const QString &email, const QList<MailAddress> &list)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const MailAddress &a) { return a.email.compare(email, Qt::CaseInsensitive) == 0; });
}

// The first address of each lower-cased email, in order.
QList<MailAddress> uniqueAddresses(const QList<MailAddress> &addresses)
{
    QList<MailAddress> out;
    for (const MailAddress &a : addresses)
        if (!containsAddress(a.email, out))
            out.append(a);
    return out;
}

// Local part and domain, lower-cased, split at the last "@".
std::optional<std::pair<QString, QString>> splitAddress(const QString &email)
{
    const QString lower = email.toLower();
    // The last "@" is the divider because a quoted local part may hold one itself: "a@b"@x.org has
    // the domain x.org.
    const qsizetype at = lower.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    return std::pair{lower.left(at), lower.mid(at + 1)};
}

// What a reply quotes or a forward carries: the plain body, else the HTML as text.
QString messageText(const MailMessage &message)
{
    if (!message->body.isEmpty())
        return message->body;
    if (message->html)
        return flatTextFromHTML(*message->html);
    return {};
}

// Past these bounds the editor's page takes minutes to take a message's
// HTML in (one picture with 200,000 attributes kept the composer blank for
// a minute and a half), as the reading view gives up on such a page and
// shows its text: a reply then quotes the message's text instead.
constexpr qsizetype kLargestQuotedHTML = 1024 * 1024;
// Counted for each tag by itself: 512 attributes still pass, the 513th ends the check.
constexpr int kMostAttributesInATag = 512;

// Whether `html` is small enough, tag by tag too, to go into the editor.
bool quotableAsHTML(const QString &html)
{
    if (html.size() > kLargestQuotedHTML)
        return false;
    // One pass with three states: outside a tag, inside a tag, and inside a quoted value. `inName`
    // means the current run of characters has been counted already; it starts true so that the
    // tag's own name is not counted. In `<a b=c d>` the run "b=c" counts once and "d" once, which
    // makes two.
    bool inTag = false, inName = false;
    QChar quote;
    int attributes = 0;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!inTag) {
            // Only a letter after "<" enters a tag, so closing tags and a bare "a < b" add nothing
            // to the count.
            if (c == u'<' && i + 1 < html.size() && html.at(i + 1).isLetter()) {
                inTag = true;
                inName = true;
                attributes = 0;
            }
            continue;
        }
        // Inside quotes a ">" or a space belongs to the value; only the same quote character ends
        // it.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'>') {
            inTag = false;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c.isSpace() || c == u'/') {
            inName = false;
        } else if (!inName && c != u'=') {
            inName = true;
            if (++attributes > kMostAttributesInATag)
                return false;
        }
    }
    return true;
}

// The HTML body of a reply or forward: the signature block (or the plain
// one converted) and `head`, then the message's own HTML, quoted or not;
// without HTML in the message, or with more than the editor takes, the
// signature block and `plainTail`.
std::optional<QString> builtHTML(const MailMessage &message, const MailAccount &signer, bool include,
                                 const QString &head, const QString &plainTail, bool quotes, const AppIdentity &app)
{
    const std::optional<QString> block = withSpacer(signer, include, app);
    if (message->html && quotableAsHTML(*message->html)) {
        // Without a block there is neither an HTML signature nor an app line to show, so the plain
        // signature, if any, is converted together with `head`.
        QString html = block ? *block + ComposeHTML::htmlFromPlainText(head)
                             : ComposeHTML::htmlFromPlainText(sentWithLine(signer, include, app) + head);
        // Received HTML goes into the editor's page made inert and, when
        // trackers are blocked, without the tracking pictures the reading
        // view left out: the editor may load remote pictures.
        QString fragment =
            sanitizedHTML(ComposeHTML::bodyFragmentOfHTML(MailHTML::removingOwnTracking(*message->html)));
        if (PreferencesStore::sharedBlocksTrackers())
            fragment = TrackerShield::shield(fragment).html;
        if (quotes)
            html += QStringLiteral("<blockquote type=\"cite\">") + fragment + QStringLiteral("</blockquote>");
        else
            html += fragment;
        return html;
    }
    // An HTML signature still needs an HTML body when the message itself is quoted as text. With
    // no block the draft stays plain: the caller's plain body already holds the signature and the
    // same tail.
    if (block)
        return *block + ComposeHTML::htmlFromPlainText(plainTail);
    return std::nullopt;
}

} // namespace

QString headerText(const MailAddress &address)
{
    const QString name = address.name.trimmed();
    if (name.isEmpty())
        return address.email;
    // Left unquoted, the comma in a name such as "Lee, Ann" would read as the break between two
    // addresses.
    static const QString special = QStringLiteral(",;<>\"@()");
    const bool quotes = std::any_of(name.cbegin(), name.cend(), [](QChar c) { return special.contains(c); });
    if (!quotes)
        return name + QStringLiteral(" <") + address.email + QLatin1Char('>');
    QString escaped = name;
    // Backslashes are doubled first; the other way round, the ones added before quotation marks
    // would be doubled too. Ann "Bo" Lee becomes "Ann \"Bo\" Lee".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QStringLiteral("\" <") + address.email + QLatin1Char('>');
}

QStringList headerTexts(const QList<MailAddress> &addresses)
{
    QStringList out;
    for (const MailAddress &a : addresses)
        out.append(headerText(a));
    return out;
}

QString prefixedSubject(const QString &subject, const QString &prefix)
{
    // Case is ignored, so "RE: Lunch" stays as it is, while "Fwd: Lunch" answered with "Re"
    // becomes "Re: Fwd: Lunch".
    if (subject.toLower().startsWith(prefix.toLower() + QLatin1Char(':')))
        return subject;
    return prefix + QStringLiteral(": ") + subject;
}

QString quotedText(const QString &text)
{
    // Splitting keeps empty lines, so "a", an empty line and "b" become "> a", ">" and "> b". An
    // empty text still gives a single ">".
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line;
    return lines.join(QLatin1Char('\n'));
}

QString quoteDate(const Date &date)
{
    // The language is fixed to match the English attribution around the date, while the territory
    // decides the short time format, such as a 12 or 24 hour clock.
    const QLocale english(QLocale::English, QLocale::system().territory());
    const QDateTime local = date.toDateTime().toTimeZone(QTimeZone::systemTimeZone());
    return english.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ")
        + english.toString(local.time(), QLocale::ShortFormat);
}

std::optional<MailAddress> ownAddressVariant(const QString &email, const MailAccount &account)
{
    const auto parts = splitAddress(email);
    if (!parts)
        return std::nullopt;
    const auto &[local, domain] = *parts;
    const auto isGmail = [](const QString &d) {
        return d == QLatin1String("gmail.com") || d == QLatin1String("googlemail.com");
    };
    // Gmail ignores what follows "+" itself; its variants are not told apart.
    if (account.kind == MailAccount::Kind::gmail || isGmail(domain))
        return std::nullopt;
    for (const MailAddress &own : account.ownAddresses()) {
        const auto ownParts = splitAddress(own.email);
        // An address is no variant of itself. The loop goes on, since it may still be a variant of
        // another of the account's addresses.
        if (!ownParts || own.email.compare(email, Qt::CaseInsensitive) == 0)
            continue;
        const auto &[ownLocal, ownDomain] = *ownParts;
        const bool plus = domain == ownDomain && local.startsWith(ownLocal + QLatin1Char('+'))
            && local.size() >= ownLocal.size() + 2;
        const bool subdomain = domain == ownLocal + QLatin1Char('.') + ownDomain && !local.isEmpty();
        if (plus || subdomain) {
            // The variant borrows the own address's name, else the account's. A name that merely
            // repeats the account's address is dropped, so that a header doesn't show an address
            // as the name. The email keeps the spelling passed in, as only the copies compared
            // were lower-cased.
            QString name = own.name.isEmpty() ? account.name : own.name;
            if (name == account.address)
                name.clear();
            return MailAddress(name, email);
        }
    }
    return std::nullopt;
}

bool isOwnAddressOrVariant(const QString &email, const MailAccount &account)
{
    return account.isOwnAddress(email) || ownAddressVariant(email, account).has_value();
}

bool hasSignature(const MailAccount &account) { return counts(account.signatureHTML) || counts(account.signature); }

QString sentWithLine(const MailAccount &account, bool include, const AppIdentity &app)
{
    if (!include)
        return {};
    // A plain signature comes before any thought of the app's line. With only an HTML signature
    // both tests fail and the result is empty; withSpacer supplies that one.
    if (counts(account.signature))
        return QStringLiteral("\n\n") + text::trimmedWhitespaceAndNewlines(*account.signature);
    if (!hasSignature(account) && PreferencesStore::sharedAddsAppSignature())
        return QStringLiteral("\n\nSent with ") + appName(app);
    return {};
}

std::optional<QString> withSpacer(const MailAccount &account, bool include, const AppIdentity &app)
{
    if (!include)
        return std::nullopt;
    // Tests the HTML signature alone. An account with just a plain one ends with no result, which
    // tells builtHTML to convert the plain text instead.
    if (counts(account.signatureHTML))
        return spacer + text::trimmedWhitespaceAndNewlines(*account.signatureHTML);
    if (!hasSignature(account) && PreferencesStore::sharedAddsAppSignature())
        return spacer + sentWithHTML(app);
    return std::nullopt;
}

QString sentWithHTML(const AppIdentity &app)
{
    const QString &site = app.siteHost;
    if (!site.isEmpty())
        return QStringLiteral("<div>Sent with <a href=\"https://") + site + QStringLiteral("\">") + appName(app)
            + QStringLiteral("</a></div>");
    return QStringLiteral("<div>Sent with ") + appName(app) + QStringLiteral("</div>");
}

// Unlike withSpacer this also converts a plain signature and adds no spacer. A blank signature
// falls through to the next choice, so by the time the app's line is considered neither kind has
// any content.
std::optional<QString> signatureHTML(const MailAccount &account, const AppIdentity &app)
{
    if (account.signatureHTML)
        if (const QString html = text::trimmedWhitespaceAndNewlines(*account.signatureHTML); !html.isEmpty())
            return html;
    if (account.signature)
        if (const QString plain = text::trimmedWhitespaceAndNewlines(*account.signature); !plain.isEmpty())
            return ComposeHTML::htmlFromPlainText(plain);
    if (PreferencesStore::sharedAddsAppSignature())
        return sentWithHTML(app);
    return std::nullopt;
}

Draft newMessage(const std::optional<MailAccount> &account, bool addsSignature, const AppIdentity &app)
{
    Draft d;
    d.kind = Draft::Kind::newMessage;
    // Without an account there is nobody to sign for, so the draft has no account id, body or
    // HTML.
    if (!account)
        return d;
    d.accountID = account->id;
    d.body = sentWithLine(*account, addsSignature, app);
    d.html = withSpacer(*account, addsSignature, app);
    return d;
}

Draft reply(const MailMessage &message, bool all, const MailAccount &account, bool addsSignature, const AppIdentity &app)
{
    // Variants count as the user's own here, so mail sent from a plus address is also treated as
    // sent by the user.
    const auto isOwn = [&](const MailAddress &a) { return isOwnAddressOrVariant(a.email, account); };
    QList<MailAddress> primary;
    if (isOwn(message->from))
        primary = message->to;   // a reply to one's own sent mail goes to its recipients
    else if (!message->replyTo.isEmpty())
        primary = message->replyTo;
    else
        primary = {message->from};

    QList<MailAddress> toCandidates = primary;
    QList<MailAddress> ccCandidates;
    if (all) {
        toCandidates += message->to;
        ccCandidates = message->cc;
    }
    // `to` has to be finished before `cc` is filtered against it, so that nobody is listed twice.
    // With mail from Ann to the user and Bob, copied to Bob and Cy, replying to all gives Ann and
    // Bob in `to` and only Cy in `cc`.
    QList<MailAddress> to = uniqueAddresses(toCandidates);
    to.removeIf(isOwn);
    QList<MailAddress> cc = uniqueAddresses(ccCandidates);
    cc.removeIf([&](const MailAddress &a) { return isOwn(a) || containsAddress(a.email, to); });

    // Reply from the alias or variant the mail was sent to.
    const QList<MailAddress> addressedTo = message->to + message->cc;
    std::optional<MailAddress> from;
    MailAccount signer = account;
    // Aliases are tried before variants, in the account's order rather than the message's. An
    // alias also changes the signer, so its signature is used; a variant leaves the account's
    // signature in place.
    if (account.sendAs)
        for (const MailAddress &alias : *account.sendAs)
            if (containsAddress(alias.email, addressedTo)) {
                from = alias;
                signer = account.withAliasSignature(alias);
                break;
            }
    // The first recipient that is a variant wins, with `to` searched before `cc`. When neither
    // search finds one, `from` stays unset and senderID falls back to the account's address.
    if (!from)
        for (const MailAddress &a : addressedTo)
            if (const auto variant = ownAddressVariant(a.email, account)) {
                from = variant;
                break;
            }

    const QString attribution = QStringLiteral("On ") + quoteDate(message->date) + QStringLiteral(", ")
        + headerText(message->from) + QStringLiteral(" wrote:");
    const QString quoted = quotedText(messageText(message));

    Draft d;
    d.kind = all ? Draft::Kind::replyAll : Draft::Kind::reply;
    d.accountID = account.id;
    d.to = headerTexts(to);
    d.cc = headerTexts(cc);
    d.subject = prefixedSubject(message->subject, QStringLiteral("Re"));
    const QString tail = QStringLiteral("\n\n") + attribution + QLatin1Char('\n') + quoted;
    // The plain body is always filled, even when an HTML body is made below. builtHTML gets the
    // attribution alone for use above quoted HTML, and the full `tail` for when it has to quote
    // text.
    d.body = sentWithLine(signer, addsSignature, app) + tail;
    d.html = builtHTML(message, signer, addsSignature, QStringLiteral("\n\n") + attribution, tail, true, app);
    d.from = from;
    // An empty id is treated like a missing one, which leaves the draft without threading.
    if (message->messageID && !message->messageID->isEmpty()) {
        d.inReplyTo = message->messageID;
        d.references = QStringList{*message->messageID};
    }
    return d;
}

Draft forward(const MailMessage &message, const MailAccount &account, bool addsSignature, const AppIdentity &app)
{
    QStringList lines{QStringLiteral("---------- Forwarded message ----------"),
                      QStringLiteral("From: ") + headerText(message->from),
                      QStringLiteral("Date: ") + quoteDate(message->date),
                      QStringLiteral("Subject: ") + message->subject,
                      QStringLiteral("To: ") + headerTexts(message->to).join(QStringLiteral(", "))};
    if (!message->cc.isEmpty())
        lines.append(QStringLiteral("Cc: ") + headerTexts(message->cc).join(QStringLiteral(", ")));
    // The same header block goes into both bodies. For HTML it gets one more line break, because
    // the message's own markup follows directly; in the plain tail two breaks part it from the
    // text.
    const QString header = lines.join(QLatin1Char('\n'));
    const QString text = messageText(message);

    Draft d;
    d.kind = Draft::Kind::forward;
    d.accountID = account.id;
    d.subject = prefixedSubject(message->subject, QStringLiteral("Fwd"));
    const QString tail = QStringLiteral("\n\n") + header + QStringLiteral("\n\n") + text;
    d.body = sentWithLine(account, addsSignature, app) + tail;
    // `quotes` is false, so the message's HTML follows the header without a blockquote.
    d.html = builtHTML(message, account, addsSignature, QStringLiteral("\n\n") + header + QLatin1Char('\n'), tail,
                       false, app);
    return d;
}

bool offersReplyAll(const MailMessage &message, const MailAccount &account)
{
    const QList<MailAddress> own = account.ownAddresses();
    QList<MailAddress> primary;
    // Works out whom a plain reply would address, in the order reply uses: the recipients of one's
    // own mail, else the reply-to addresses, else the sender.
    if (containsAddress(message->from->email, own))
        primary = message->to;
    else if (!message->replyTo.isEmpty())
        primary = message->replyTo;
    else
        primary = {message->from};
    // One address that is neither the user's nor already among the primary ones is enough. For
    // mail from Ann to the user alone the answer is no; with Bob in `cc` it is yes.
    for (const MailAddress &a : message->to + message->cc) {
        if (containsAddress(a.email, own))
            continue;
        if (primary.isEmpty() || !containsAddress(a.email, primary))
            return true;
    }
    return false;
}

QList<Sender> senders(const QList<MailAccount> &accounts)
{
    QList<Sender> out;
    for (const MailAccount &a : accounts) {
        out.append(Sender{a.id, MailAddress(a.name == a.address ? QString() : a.name, a.address)});
        if (a.sendAs)
            for (const MailAddress &alias : *a.sendAs)
                out.append(Sender{a.id, alias});
    }
    return out;
}

QList<Sender> senders(const QList<MailAccount> &accounts, const Draft &draft)
{
    QList<Sender> out = senders(accounts);
    // Only a draft with both its own `from` and an account id can add a sender; otherwise the
    // plain list is complete.
    if (!draft.from || draft.accountID.isEmpty())
        return out;
    const bool listed = std::any_of(out.cbegin(), out.cend(), [&](const Sender &s) {
        return s.accountID == draft.accountID && s.address.email.compare(draft.from->email, Qt::CaseInsensitive) == 0;
    });
    if (listed)
        return out;
    // Searching from the back finds the account's last entry. With entries A, A, B and a draft of
    // account A, the new sender goes to index 2, before B. An account that isn't in the list gets
    // its sender at the end.
    qsizetype at = out.size();
    for (qsizetype i = out.size() - 1; i >= 0; --i)
        if (out[i].accountID == draft.accountID) {
            at = i + 1;
            break;
        }
    out.insert(at, Sender{draft.accountID, *draft.from});
    return out;
}

// Has to build the same string as Sender::id, or a draft would not match its entry in the sender
// list. With neither a `from` nor an account the part after "|" is empty.
QString senderID(const Draft &draft, const std::optional<MailAccount> &account)
{
    if (draft.accountID.isEmpty())
        return {};
    QString email;
    if (draft.from)
        email = draft.from->email;
    else if (account)
        email = account->address;
    return draft.accountID + QLatin1Char('|') + email.toLower();
}

Draft applyMailto(Draft draft, const Mailto &mailto)
{
    // Recipients and subject are replaced even when the prefill leaves them empty; nothing is
    // merged.
    draft.to = mailto.to;
    draft.cc = mailto.cc;
    draft.bcc = mailto.bcc;
    draft.subject = mailto.subject;
    if (!mailto.body.isEmpty()) {
        draft.body = mailto.body + draft.body;
        // The text goes into both bodies so that they stay in step. A draft without HTML stays
        // plain rather than gaining an HTML body that lacks its signature.
        if (draft.html)
            draft.html = ComposeHTML::htmlFromPlainText(mailto.body) + *draft.html;
    }
    return draft;
}

Draft continuingDraft(const MailMessage &message, const MailAccount &account)
{
    Draft d;
    d.kind = Draft::Kind::newMessage;
    d.accountID = account.id;
    d.to = headerTexts(message->to);
    d.cc = headerTexts(message->cc);
    d.bcc = headerTexts(message->bcc);
    d.subject = message->subject;
    // The plain body is derived from the HTML only when the message has none of its own; the HTML
    // is kept in either case.
    if (!message->body.isEmpty())
        d.body = message->body;
    else if (message->html)
        d.body = flatTextFromHTML(*message->html);
    if (message->html)
        d.html = ComposeHTML::unwrappedComposeStyle(*message->html);
    // `from` is set only for a known alias. Mail from the account's main address, or from one that
    // isn't an alias, leaves it unset.
    if (account.sendAs)
        for (const MailAddress &alias : *account.sendAs)
            if (alias.email.compare(message->from->email, Qt::CaseInsensitive) == 0) {
                d.from = alias;
                break;
            }
    d.inReplyTo = message->inReplyTo;
    if (message->inReplyTo)
        d.references = {*message->inReplyTo};
    // The saved place is recorded only when the message has a uid, which together with the folder
    // id names the stored copy.
    if (message->uid)
        d.savedAs = SavedDraft{message->folderID, message->uid};
    return d;
}

QString feedbackBody(const QString &appName)
{
    // Added to the break between parts, this leaves two empty lines below a question for the
    // answer; headings and introductory lines get one.
    const QString answer = QStringLiteral("\n");
    const QStringList parts = {
        localized("Thank you for writing to us! Answer the questions that fit and delete the rest; a line or two each is plenty."),
        localized("Bugs reported to us are usually fixed the same day, and features that fit the app usually ship within a day."),
        localized("Something not working?"),
        localized("What did you do?") + answer,
        localized("What did you expect to happen?") + answer,
        localized("What did %@ do instead?", {appName}) + answer,
        localized("An idea for %@?", {appName}),
        localized("What would you like to see?") + answer,
        localized("Where have you seen it, and how does it work there?") + answer,
    };
    return parts.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n");
}

namespace {

// Each run of whitespace becomes one space and the ends are trimmed, so texts that differ only in
// line wrapping compare equal.
QString oneLine(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace

QString draftOwnText(const QString &text, const QString &signature)
{
    QString line = oneLine(text);
    // The text is cut at the last "On " before the last " wrote:". "Thanks! On Jan 5, 2025 at 3:04
    // PM, Ann wrote: > Hi" leaves "Thanks! ". Without an "On " in front, nothing is cut.
    if (const qsizetype wrote = line.lastIndexOf(QStringLiteral(" wrote:")); wrote >= 0) {
        const qsizetype on = line.left(wrote).lastIndexOf(QStringLiteral("On "));
        if (on >= 0)
            line = line.left(on);
    }
    // The signature is flattened like the text, or its line breaks would prevent a match. The
    // quote is cut first, so that the same words below the attribution are not taken for the
    // signature.
    const QString sig = oneLine(signature);
    if (!sig.isEmpty())
        if (const qsizetype at = line.lastIndexOf(sig); at >= 0)
            line = line.left(at);
    return line.trimmed();
}

} // namespace qb::Compose
