/*
 * Removes from a message's HTML the remote loads that report an opening, and lists what went.
 * shield() looks the text up in a cache and on a miss calls scan(), which asks isTracking() about
 * each load, collects edits as offsets into the untouched text and applies them in one pass.
 * isTracking() tries the address table first and the tag's measurements second. The cache is the
 * state that calls share; its mutex guards it, and scanning happens outside the lock.
 */
#include "mail/text/TrackerShield.h"

#include "mail/text/HTMLLoads.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QUrl>

#include <array>

namespace qb::TrackerShield {

namespace {

// A compiled address pattern and the service it betrays. A null name leaves `service` unset: a
// match still blocks the load but names nobody.
struct Row {
    std::optional<QString> service;
    TextPattern pattern;
    Row(const char *name, const char16_t *p) : pattern(p)
    {
        if (name)
            service = QString::fromUtf8(name);
    }
};

// Built once, on first use. The order matters to serviceFor(), which takes the first match: an
// address with "list-manage.com/track/open" also fits the unnamed "/track/open" row, and is called
// Mailchimp only because the named row stands earlier. The patterns are written in lower case, so
// callers lower the address first.
const std::vector<std::unique_ptr<Row>> &trackers()
{
    static const auto table = [] {
        std::vector<std::unique_ptr<Row>> t;
        auto add = [&](const char *name, const char16_t *pattern) { t.push_back(std::make_unique<Row>(name, pattern)); };
        add("Quillbox", u"//(www\\.)?quillbox-track\\.app/t/o/");
        add("Mailtrack", u"//[^/]*mailtrack\\.io/");
        add("HubSpot Sales", u"//[^/]*sidekickopen\\d*\\.");
        add("Yesware", u"//t\\.yesware\\.com/");
        add("Yesware", u"yesware\\.com/t/");
        add("Mixmax", u"//[^/]*mixmax\\.com/(track|api/track)");
        add("Superhuman", u"//r\\.superhuman\\.com/");
        add("Notify", u"//[^/]*getnotify\\.com/");
        add("Bananatag", u"//[^/]*bl-1\\.com/");
        add("Streak", u"//mailfoogae\\.appspot\\.com/");
        add("Cirrus Insight", u"//[^/]*cirrusinsight\\.com/");
        add("lemlist", u"//[^/]*lemlist\\.com/api/track");
        add("Salesloft", u"salesloft\\.com/t/");
        add("Outreach", u"outreach\\.io/api/mailings/opened");
        add("Mailsuite", u"//[^/]*mailsuite\\.com/");
        add("GMass", u"//[^/]*gmass\\.co/[^\\s\"']*open");
        add("Mailchimp", u"list-manage\\.com/track/open");
        add("SendGrid", u"sendgrid\\.net/wf/open");
        add("Mandrill", u"mandrillapp\\.com/track/open");
        add("Postmark", u"pstmrk\\.it/open");
        add("Constant Contact", u"constantcontact\\.com/on\\.jsp");
        add("Campaign Monitor", u"createsend\\d*\\.com/t/");
        add("Salesforce Marketing Cloud", u"exacttarget\\.com/open\\.aspx");
        add("Amazon SES", u"awstrack\\.me/i0/");
        add("HubSpot", u"hubspotemail\\.net/e\\d*t/o/");
        add("Customer.io", u"track\\.customer\\.io/e/o/");
        add("Intercom", u"//[^/]*(intercom-mail|intercom)\\.(com|io)/(via/)?o/");
        add("Klaviyo", u"klaviyomail\\.com/open");
        add("Klaviyo", u"//trk\\.klclick\\d*\\.com/");
        add("Mailgun", u"//[^/]*\\.mailgun\\.org/o/");
        add(nullptr, u"//email\\.[a-z0-9.-]+/o/[a-z0-9_=-]{16,}");
        add(nullptr, u"//click\\.[a-z0-9.-]+/open\\.aspx");
        add("Google Analytics", u"google-analytics\\.com/collect");
        add("Meta Pixel", u"facebook\\.com/tr[/?]");
        add(nullptr, u"/track/open");
        add(nullptr, u"/trk/open");
        add(nullptr, u"/tracking/open");
        add(nullptr, u"/email/open");
        add(nullptr, u"/open\\.(gif|png|php|aspx|jsp)(\\?|$)");
        add(nullptr, u"/pixel\\.(gif|png)(\\?|$)");
        add(nullptr, u"/tracking/pixel");
        add(nullptr, u"//pixel\\.");
        add(nullptr, u"[?&](event|e|type|action)=open(&|$)");
        return t;
    }();
    return table;
}

const TextPattern &styleSize(bool width)
{
    // The lookbehind keeps "max-width" or "line-width" from being read as a width. The capture
    // runs to the next semicolon, so "width: 1px; color: red" yields "1px".
    static const TextPattern w(u"(?<![\\w-])width\\s*:\\s*([^;]+)");
    static const TextPattern h(u"(?<![\\w-])height\\s*:\\s*([^;]+)");
    return width ? w : h;
}

const TextPattern &zeroOpacity()
{
    // After the zero only further zeros may follow before a semicolon or the end, so "opacity:
    // 0.00" matches and "opacity: 0.5" does not.
    static const TextPattern p(u"(^|[;\\s])opacity\\s*:\\s*0(\\.0+)?\\s*(;|$)");
    return p;
}

const TextPattern &zeroMaxSize()
{
    static const TextPattern p(u"max-(height|width)\\s*:\\s*0(px)?\\s*(;|$)");
    return p;
}

// False for an unknown length and for one not in pixels, so "1%" never passes as tiny.
bool atMost(const std::optional<Length> &l, double n) { return l && l->pixels && l->value <= n; }

std::optional<QString> attributeValue(const HTMLTag &tag, QStringView name)
{
    const auto *a = tag.attribute(name);
    if (!a || !a->hasValue)
        return std::nullopt;
    return a->value;
}

// The attribute wins; the style is read only when the attribute is missing or has no usable
// number, as with width="auto".
std::optional<Length> sizeOf(const HTMLTag &tag, const QString &style, bool width)
{
    if (auto l = dimension(attributeValue(tag, width ? u"width" : u"height")))
        return l;
    const auto m = styleSize(width).firstMatch(style);
    if (!m)
        return std::nullopt;
    return dimension(m->captured(style, 1).toString());
}

// Whether a load of `address` (resolved against a base on the web) by `tag`
// tells the sender the message was read: a known tracking address whatever
// its size, or something from the network that is hidden or a few pixels at
// most. An address in a style element has no tag to measure.
bool isTracking(const HTMLTag *tag, const QString &address)
{
    const QString lower = text::trimmedSpacesAndTabs(address).toLower();
    // Pictures carried in the message itself, such as cid: and data: addresses, stop here,
    // whatever their size.
    if (!lower.startsWith(QLatin1String("http")) && !lower.startsWith(QLatin1String("//")))
        return false;
    for (const auto &row : trackers())
        if (row->pattern.search(lower))
            return true;
    if (!tag)
        return false;

    // Entities are decoded before the searches below, so "display&#58;none" is seen as
    // "display:none".
    const QString style = decodeHTMLEntities(attributeValue(*tag, u"style").value_or(QString())).toLower();
    const auto width = sizeOf(*tag, style, true);
    const auto height = sizeOf(*tag, style, false);
    const bool hidden = style.contains(QLatin1String("display:none")) || style.contains(QLatin1String("display: none"))
        || style.contains(QLatin1String("visibility:hidden")) || style.contains(QLatin1String("visibility: hidden"))
        || zeroOpacity().search(style) || zeroMaxSize().search(style);
    // A hidden element counts unless a stated size speaks against it: with no size or 3 by 3
    // pixels it does, with a width of 600 or of 100% it does not.
    if (hidden)
        return (!width || atMost(width, 3)) && (!height || atMost(height, 3));
    // A visible element needs small measurements: 3 by 3 counts, and so does a width of 1 with no
    // height, but a width of 2 alone, 1 by 50, or no size at all does not.
    return (atMost(width, 3) && atMost(height, 3)) || (atMost(width, 1) && !height) || (!width && atMost(height, 1));
}

Blocked record(const QString &address)
{
    const QString src = text::trimmedSpacesAndTabs(address);
    Blocked b;
    // The scheme added to a protocol-relative address never shows, since only the host is kept. If
    // strict parsing refuses the address, the host stays empty, yet the service can still be found
    // from the text below.
    const QUrl url(src.startsWith(QLatin1String("//")) ? QStringLiteral("https:") + src : src, QUrl::StrictMode);
    if (url.isValid())
        b.host = url.host(QUrl::FullyEncoded).toLower();
    if (b.host.startsWith(QLatin1String("www.")))
        b.host = b.host.sliced(4);
    b.service = serviceFor(src.toLower());
    return b;
}

// Elements that are nothing but what they load: they go whole. Of the
// others only the attribute or the url() that loads goes.
bool goesWhole(const QString &tag)
{
    // The names are in lower case, feImage included, so the tag name has to arrive in lower case
    // too.
    static const QSet<QString> s{"img", "image", "feimage", "input", "link", "embed", "source", "track"};
    return s.contains(tag);
}

QString quotedAttributeValue(const QString &value)
{
    QString v = value;
    // Ampersands go first; after the quotes, the "&" of a fresh "&quot;" would be escaped again
    // into "&amp;quot;".
    v.replace(u'&', QLatin1String("&amp;"));
    v.replace(u'"', QLatin1String("&quot;"));
    return v;
}

struct Cache {
    QMutex mutex;
    QHash<QByteArray, Result> results;
};

Cache &cache()
{
    static Cache c;
    return c;
}

constexpr qsizetype kCacheLimit = 64;

} // namespace

QString Blocked::label() const
{
    if (service)
        return host.isEmpty() ? *service : *service + QStringLiteral(" \u00B7 ") + host;
    return host;
}

QString Blocked::shownLabel() const
{
    const QString text = label();
    return text.isEmpty() ? QCoreApplication::translate("Localizable", "An invisible image") : text;
}

// Reads the tag that starts at the first "<"; text without one there gives nullopt, as does an
// attribute written without a value.
std::optional<QString> attribute(const QString &name, QStringView tag)
{
    const qsizetype lt = tag.indexOf(u'<');
    if (lt < 0 || !HTMLTag::startsAt(tag, lt))
        return std::nullopt;
    return attributeValue(HTMLTag::read(tag, lt), name.toLower());
}

// Splits a leading number from its unit: "12" and "12px" give 12 in pixels, "50%" gives 50 not in
// pixels, and "auto" or an empty text gives nullopt.
std::optional<Length> dimension(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString s = text::trimmedSpacesAndTabs(*text).toLower();
    if (s.isEmpty())
        return std::nullopt;
    qsizetype run = 0;
    while (run < s.size() && (s[run].isNumber() || s[run] == u'.'))
        ++run;
    const QStringView number = QStringView(s).first(run);
    // isNumber() also accepts digits of other scripts and signs such as "½". They join the run so
    // that the whole value is refused here; "1½" is not taken for a 1 with an odd unit.
    for (const QChar c : number)
        if (c != u'.' && (c < u'0' || c > u'9'))
            return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || number.isEmpty())
        return std::nullopt;
    const QString rest = text::trimmedSpacesAndTabs(s.sliced(run));
    // A prefix test, so "3px !important" from a style still counts as pixels.
    return Length{value, rest.isEmpty() || rest.startsWith(QLatin1String("px"))};
}

// The first matching row decides, even an unnamed one. So nullopt can mean an unnamed match as
// well as no match, and can't serve as a test for tracking.
std::optional<QString> serviceFor(const QString &lowerAddress)
{
    for (const auto &row : trackers())
        if (row->pattern.search(lowerAddress))
            return row->service;
    return std::nullopt;
}

// No base address is known here, so a relative address such as "/pixel.gif" does not count, while
// scan() may resolve it and block it.
bool isTrackingImage(QStringView tagText)
{
    const qsizetype lt = tagText.indexOf(u'<');
    if (lt < 0 || !HTMLTag::startsAt(tagText, lt))
        return false;
    const HTMLTag tag = HTMLTag::read(tagText, lt);
    bool tracking = false;
    HTMLLoads::forEachInTag(tag, [&](const HTMLLoads::Load &load) {
        // Each load overwrites the flag, so the walk has to end at the first hit; a harmless later
        // load would reset it.
        tracking = isTracking(&tag, load.address);
        return !tracking;
    });
    return tracking;
}

Result scan(const QString &html)
{
    // Relative addresses go where a base on the web sends them.
    std::optional<QUrl> base;
    if (const auto address = HTMLLoads::baseAddress(html); address && HTMLLoads::isRemote(*address))
        base = QUrl(address->startsWith(QLatin1String("//")) ? QStringLiteral("https:") + *address : *address);

    // Replaces the half-open range from `from` to `to` of the original text with `with`. Offsets
    // are never adjusted for other edits, because the output is assembled separately.
    struct Edit {
        qsizetype from;
        qsizetype to;
        QString with;
        QList<Blocked> blocked;
    };
    std::vector<Edit> edits;
    // A style attribute loses its tracking url()s in one rewrite.
    struct StyleRewrite {
        HTMLTag::Attribute attribute;
        std::vector<std::pair<qsizetype, qsizetype>> ranges;
        QList<Blocked> blocked;
    };
    // Keyed by where the attribute starts, so several url()s in one style attribute meet in one
    // entry. As separate edits of the same range, only the first would be applied.
    QMap<qsizetype, StyleRewrite> styles;

    HTMLLoads::forEach(html, [&](const HTMLTag &tag, const HTMLLoads::Load &load) {
        QString address = load.address;
        if (base && HTMLLoads::isRelative(address))
            address = base->resolved(QUrl(address)).toString();
        // A negative index marks a load from a style element. That case must return before
        // `tag.attributes` is indexed below.
        const bool inStyleElement = load.attribute < 0;
        if (!isTracking(inStyleElement ? nullptr : &tag, address))
            return true;
        const Blocked blocked = record(address);
        if (inStyleElement) {
            // Here the CSS offsets count in the HTML text itself, so they can serve directly as an
            // edit. "none" keeps the surrounding declaration valid, whereas an @import is dropped
            // entirely.
            edits.push_back({load.cssFrom, load.cssTo, load.isImport ? QString() : QStringLiteral("none"), {blocked}});
            return true;
        }
        const auto &attribute = tag.attributes[load.attribute];
        if (goesWhole(tag.name)) {
            edits.push_back({tag.start, tag.end, QString(), {blocked}});
        } else if (attribute.name == QLatin1String("style")) {
            auto &rewrite = styles[attribute.start];
            rewrite.attribute = attribute;
            // For a style attribute the offsets count in its decoded value, not in the HTML, so
            // they are kept apart until the rewrite below.
            rewrite.ranges.emplace_back(load.cssFrom, load.cssTo);
            rewrite.blocked.append(blocked);
        } else {
            edits.push_back({attribute.start, attribute.end, QString(), {blocked}});
        }
        return true;
    });
    for (const auto &rewrite : styles) {
        QString value = decodeHTMLEntities(rewrite.attribute.value);
        auto ranges = rewrite.ranges;
        std::sort(ranges.begin(), ranges.end());
        qsizetype done = value.size();
        // Works from the back so that replacing a range with the shorter or longer "none" leaves
        // the earlier offsets valid. `done` is the start of the last replacement, so a range
        // recorded twice is replaced once.
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
            if (it->second > done)
                continue; // inside one replaced already
            value.replace(it->first, it->second - it->first, QStringLiteral("none"));
            done = it->first;
        }
        // The whole attribute is written anew in double quotes, whatever quoting it had, which is
        // why the decoded value has to be escaped again.
        edits.push_back({rewrite.attribute.start, rewrite.attribute.end,
                         QStringLiteral("style=\"") + quotedAttributeValue(value) + u'"', rewrite.blocked});
    }

    Result result;
    if (edits.empty()) {
        result.html = html;
        return result;
    }
    // In text order; an edit inside one made already (an attribute of a tag
    // that goes whole) adds nothing.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
        return a.from != b.from ? a.from < b.from : a.to > b.to;
    });
    QString out;
    out.reserve(html.size());
    qsizetype copied = 0;
    for (const auto &edit : edits) {
        // Two tracking loads in one img give two edits with the same range, say 100 to 180. After
        // the first, `copied` is 180, so the second is skipped. An edit starting exactly at 180 is
        // still made.
        if (edit.from < copied)
            continue;
        out += QStringView(html).sliced(copied, edit.from - copied);
        out += edit.with;
        copied = edit.to;
        // Recorded only for edits that are applied, so a tag removed once is not listed twice.
        result.trackers.append(edit.blocked);
    }
    out += QStringView(html).sliced(copied);
    result.html = out;
    return result;
}

Result shield(const QString &html)
{
    // Keyed by a cryptographic hash so that two texts never share an entry:
    // a collision would show one message's HTML in place of another's.
    const QByteArray key = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(html.utf16()), html.size() * qsizetype(sizeof(char16_t))),
        QCryptographicHash::Sha256);
    auto &c = cache();
    {
        // Held for the lookup and the copy of the result, not for the scan, so a long message
        // doesn't hold up other threads. Two threads with the same new text may both scan it; the
        // second insert then stores an equal result.
        QMutexLocker lock(&c.mutex);
        const auto it = c.results.constFind(key);
        if (it != c.results.constEnd())
            return *it;
    }
    Result result = scan(html);
    QMutexLocker lock(&c.mutex);
    // Eviction is all or nothing: once the table holds more than the limit, it is emptied and
    // starts again with this result.
    if (c.results.size() > kCacheLimit)
        c.results.clear();
    c.results.insert(key, result);
    return result;
}

const TextPattern &linkPattern()
{
    // Group 1 is the quote, which \1 requires again at the end of the address, group 2 the address
    // and group 3 the link's content. The lazy match ends at the first "</a>", and DotAll lets the
    // content span lines.
    static const TextPattern p(u"<a\\b[^>]*?\\bhref\\s*=\\s*([\"'])(https?://[^\"']+)\\1[^>]*>(.*?)</a>",
                               TextPattern::CaseInsensitive | TextPattern::DotAll);
    return p;
}

const TextPattern &unsubscribeWords()
{
    // Mostly stems, found inside longer words too. "unsub" alone needs a word end, so "unsubtle"
    // doesn't match; "optout", "opt-out" and "opt out" all do.
    static const TextPattern p(u"unsubscribe|unsub\\b|opt[\\s_-]?out|abonelikten|aboneliğ|abmelden|abbestellen|"
                               u"d[ée]sabonner|d[ée]sinscri|darse de baja|cancelar (la )?suscripci|disiscriv|afmelden|"
                               u"uitschrijven|отписат|退订|取消订阅|配信停止",
                               TextPattern::CaseInsensitive);
    return p;
}

qsizetype cacheSize()
{
    // Even reading the size needs the lock, since shield() may be inserting on another thread.
    QMutexLocker lock(&cache().mutex);
    return cache().results.size();
}

void clearCache()
{
    QMutexLocker lock(&cache().mutex);
    cache().results.clear();
}

} // namespace qb::TrackerShield
