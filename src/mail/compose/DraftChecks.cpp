/*
 * Decides whether a draft may go out, and converts it between the form the composer edits and the
 * form the send queue takes. Address fields pass through one splitter; parsing then either throws
 * on the first bad piece or falls back to a bare address. The sending test builds a message only
 * to see whether that throws, then asks if anything was written besides the signature. The two
 * conversions mirror each other: pictures leave the HTML as inline attachments on the way out and
 * return to it on the way back.
 */
#include "mail/compose/DraftChecks.h"

#include "settings/PreferencesStore.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/compose/OutgoingDrafts.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMimeDatabase>

namespace qb::Compose {

namespace {

// Flattens the entries in order and keeps duplicates. Blank pieces are dropped here, so a trailing
// comma never reaches the parser as a bad address.
QStringList pieces(const QStringList &entries)
{
    QStringList out;
    for (const QString &entry : entries)
        for (const QString &piece : splitAddressList(entry))
            if (const QString t = text::trimmedAsciiSpacesAndTabs(piece); !t.isEmpty())
                out.append(t);
    return out;
}

} // namespace

QList<MailAddress> checkedAddresses(const QStringList &entries)
{
    QList<MailAddress> out;
    for (const QString &piece : pieces(entries)) {
        const auto address = MailAddress::parse(piece);
        // The throw discards what was gathered so far, so a caller gets all the addresses or none.
        if (!address)
            throw ComposeError::invalidAddress(piece);
        out.append(*address);
    }
    return out;
}

QList<MailAddress> looseAddresses(const QStringList &entries)
{
    QList<MailAddress> out;
    for (const QString &piece : pieces(entries))
        out.append(MailAddress::parse(piece).value_or(MailAddress(QString(), piece)));
    return out;
}

// QChar::isSpace covers line breaks and the no-break space too, so texts that differ only in
// wrapping or spacing come out equal; isBlank relies on that.
QString withoutWhitespace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            out.append(c);
    return out;
}

// Takes the first source that isn't blank: the HTML signature, the plain one, then the
// application's line. The HTML is tested as markup, so tags without words still win over the plain
// signature. An empty result means isBlank discounts nothing.
QString plainSignature(const MailAccount &account, bool addsAppSignature)
{
    if (account.signatureHTML && !account.signatureHTML->trimmed().isEmpty())
        return flatTextFromHTML(account.signatureHTML->trimmed());
    if (account.signature && !account.signature->trimmed().isEmpty())
        return account.signature->trimmed();
    if (addsAppSignature) {
        const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Quillbox")
                                                                           : QCoreApplication::applicationName();
        return localized("Sent with %@", {app});
    }
    return {};
}

// Forwards and drafts with attachments are never blank, whatever their body. If the body has "Sent
// with" and "Quillbox" on two lines and the signature is "Sent with Quillbox", both shrink to
// "SentwithQuillbox", nothing remains and the draft is blank.
bool isBlank(const Draft &draft, const QString &signature)
{
    if (draft.kind == Draft::Kind::forward || !draft.attachments.isEmpty())
        return false;
    QStringList kept;
    // Trimming lets the usual "-- " delimiter match as well; that line and all below it don't
    // count as content.
    for (const QString &line : draft.body.split(QLatin1Char('\n'))) {
        if (text::trimmedAsciiSpacesAndTabs(line) == u"--")
            break;
        kept.append(line);
    }
    QString text = withoutWhitespace(kept.join(QLatin1Char('\n')));
    const QString sig = withoutWhitespace(signature);
    // Only the first occurrence is taken out, so the same words typed a second time count as
    // content.
    if (!sig.isEmpty())
        if (const qsizetype at = text.indexOf(sig); at >= 0)
            text.remove(at, sig.size());
    return text.isEmpty();
}

// Reports one problem at a time: the account, then whatever building the message throws, then
// emptiness. The account comes first because the later steps dereference it.
std::optional<QString> sendProblem(const Draft &draft, const std::optional<MailAccount> &account,
                                   bool addsAppSignature)
{
    if (!account)
        return localized("Choose an account to send from.");
    try {
        // Called for its exceptions alone; the returned message is dropped.
        outgoing::messageOf(draft, *account, outgoing::newMessageID(*account));
    } catch (const std::exception &e) {
        return describeMailError(e);
    }
    if (isBlank(draft, plainSignature(*account, addsAppSignature)))
        return localized("The message is empty.");
    return std::nullopt;
}

std::optional<QString> sendProblem(const Draft &draft, const std::optional<MailAccount> &account)
{
    return sendProblem(draft, account, PreferencesStore::sharedAddsAppSignature());
}

// Works on a copy, so a throw over an address leaves the caller's draft as it was.
Draft sendable(const Draft &draft)
{
    Draft out = draft;
    out.to = headerTexts(checkedAddresses(draft.to));
    out.cc = headerTexts(checkedAddresses(draft.cc));
    out.bcc = headerTexts(checkedAddresses(draft.bcc));
    if (draft.html) {
        outgoing::ComposedHTML composed = outgoing::composedHTML(*draft.html);
        out.html = std::move(composed.html);
        out.attachments += composed.pictures;
    }
    return out;
}

// A draft without HTML has no place to put a picture back, so it returns unchanged with its
// attachments. Address fields are left as they are.
Draft editable(const Draft &draft)
{
    if (!draft.html)
        return draft;
    Draft out = draft;
    QString html = ComposeHTML::unwrappedComposeStyle(*draft.html);
    out.attachments.clear();
    for (const OutgoingAttachment &a : draft.attachments) {
        const QString reference = a.contentID ? QStringLiteral("cid:") + *a.contentID : QString();
        // An attachment the HTML doesn't refer to is an ordinary file and stays in the list. A PNG
        // with content ID p1 replaces each "cid:p1" with its data: address and leaves the list, so
        // it isn't carried twice.
        if (reference.isEmpty() || !html.contains(reference)) {
            out.attachments.append(a);
            continue;
        }
        html.replace(reference, QStringLiteral("data:") + a.mimeType + QStringLiteral(";base64,")
                                    + QString::fromLatin1(a.data.toBase64()));
    }
    out.html = html;
    return out;
}

// Adds up raw bytes, before any transfer encoding. Exactly 25,000,000 passes; one byte more gives
// the warning.
std::optional<QString> sizeProblem(const QList<OutgoingAttachment> &attachments)
{
    qint64 total = 0;
    for (const OutgoingAttachment &a : attachments)
        total += a.data.size();
    if (total <= attachmentLimit)
        return std::nullopt;
    return localized("The attachments add up to %@. Most mail servers refuse messages over 25 MB.", {sizeText(total)});
}

QString sizeText(qint64 bytes)
{
    const QLocale locale;
    if (bytes < 1000)
        return bytes == 1 ? localized("1 byte") : localized("%@ bytes", {locale.toString(bytes)});
    const auto scaled = [&](double value, int decimals, const char *unit) {
        QString number = locale.toString(value, 'f', decimals);
        if (decimals > 0) {
            // Drops the fraction only when it is all zeros: 2,000,000 becomes "2.0" and then "2
            // MB", while 1,500,000,000 stays "1.50 GB". Using the locale's decimal sign shortens
            // "2,0" as well.
            const QString zero = locale.decimalPoint() + QString(decimals, QLatin1Char('0'));
            if (number.endsWith(zero))
                number.chop(zero.size());
        }
        return number + QLatin1Char(' ') + QLatin1String(unit);
    };
    if (bytes < 1'000'000)
        return scaled(double(bytes) / 1e3, 0, "KB");
    if (bytes < 1'000'000'000)
        return scaled(double(bytes) / 1e6, 1, "MB");
    return scaled(double(bytes) / 1e9, 2, "GB");
}

OutgoingAttachment pastedImage(const QByteArray &data, const QString &mimeType, const QSet<QString> &namesInUse)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    QString ext = type.isValid() ? type.preferredSuffix() : QString();
    // An unknown MIME type ends as png in both name and type; a known one without a suffix keeps
    // its type and only borrows the extension.
    if (ext.isEmpty())
        ext = QStringLiteral("png");
    QString name = QStringLiteral("Pasted Image.") + ext;
    // Counts up until a name is free: with "Pasted Image.png" and "Pasted Image 2.png" in use it
    // stops at "Pasted Image 3.png".
    for (int n = 2; namesInUse.contains(name); ++n)
        name = QStringLiteral("Pasted Image %1.%2").arg(n).arg(ext);
    OutgoingAttachment a;
    a.id = QUuid::createUuid();
    a.filename = name;
    a.mimeType = type.isValid() && !type.name().isEmpty() ? type.name() : QStringLiteral("image/png");
    a.data = data;
    return a;
}

} // namespace qb::Compose
