/*
 * Turns the HTML of a received message into the text a web view loads, and remembers the results.
 * preparedHTML cleans the body, preparePage picks a look and inserts styles and, for blocked
 * remote content, a policy; prepare runs that as a work item and stores the page under its
 * MessagePageKey. Cleaned bodies sit behind a mutex, while finished pages and heights have none
 * and belong to the GUI thread. prepareAhead takes the same path early and can hand the page on to
 * the web view pool.
 */
#include "ui/web/MessagePages.h"

#include "mail/text/HTMLSanitizer.h"
#include "mail/text/TextWork.h"
#include "mail/text/TrackerShield.h"
#include "ui/web/MessageWebViewPool.h"

#include <QColor>
#include <QCryptographicHash>
#include <QMutex>
#include <QRegularExpression>

namespace qb {

// Mixes the same six fields that operator== compares, so equal keys hash alike.
size_t qHash(const MessagePageKey &key, size_t seed)
{
    return qHashMulti(seed, key.messageID, key.length, key.blocksTrackers, key.darkens,
                      MailHTML::rawValue(key.mode), key.allowsRemoteContent);
}

namespace MessagePages {

// The body is inverted and its hues turned back by half a circle, so white becomes black while
// blue stays roughly blue. Pictures get the same filter again, which undoes the first; one inside
// another matched element gets none, since its parent has already restored it.
const QLatin1StringView kDarkStyle(
    "<style id=\"quillbox-dark\">html{background:transparent !important;}body{background:transparent "
    "!important;filter:invert(1) hue-rotate(180deg);}img,video,picture,svg,[style*=\"background-image\"]{filter:"
    "invert(1) hue-rotate(180deg);}:is(picture,svg,[style*=\"background-image\"]) :is(img,video,picture,svg,[style*="
    "\"background-image\"]){filter:none;}</style>");
// brightness(0.89) takes white, 255, to about 227, which is the e3 of the html ground, so the
// dimmed body and the area around it match.
const QLatin1StringView kDimStyle("<style id=\"quillbox-dim\">html{background:#e3e3e3 !important;}body{position:"
                                  "relative;filter:brightness(0.89);}</style>");
const QLatin1StringView kFoldStyle(
    "<style id=\"quillbox-fold\">html:not(.quillbox-open) :is(blockquote[type=cite],.gmail_quote,.gmail_extra,.moz-"
    "cite-prefix,.yahoo_quoted,.protonmail_quote,#divRplyFwdMsg,#divRplyFwdMsg~*,#x_divRplyFwdMsg,#x_divRplyFwdMsg~*,"
    "#appendonsend~*,#x_appendonsend~*,#mail-editor-reference-message-container,#messageReplySection,hr#stopSpelling,"
    "hr#stopSpelling~*){display:none!important}</style>");
const QLatin1StringView kBlockingPolicy(
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; media-src data:; "
    "font-src data:; style-src 'unsafe-inline' data:\">");
// #appendonsend is absent here because the full style uses it only to reach what follows it.
const QLatin1StringView kLeanFoldStyle(
    "<style id=\"quillbox-fold\">html:not(.quillbox-open) :is(blockquote[type=cite],.gmail_quote,.gmail_extra,.moz-"
    "cite-prefix,.yahoo_quoted,.protonmail_quote,#divRplyFwdMsg,#x_divRplyFwdMsg,"
    "#mail-editor-reference-message-container,#messageReplySection,hr#stopSpelling){display:none!important}</style>");

QLatin1StringView foldStyleFor(const QString &page)
{
    // "Everything after a reply separator" makes the engine look back over
    // every earlier sibling of every element: needless without a separator,
    // and too dear on a long page, where the fold script hides it instead.
    const bool separator = page.contains(QLatin1String("divRplyFwdMsg")) || page.contains(QLatin1String("appendonsend"))
        || page.contains(QLatin1String("stopSpelling"));
    // With the limit at 262,144 characters, a page of 10,000 with a separator gets the full style
    // and one of 300,000 the lean style.
    return separator && page.size() <= kSiblingRulesLimit ? kFoldStyle : kLeanFoldStyle;
}

namespace {

// This store needs a mutex because preparedHTML also runs inside work items off the GUI thread.
struct PreparedCache {
    QMutex mutex;
    QHash<QByteArray, QString> entries; // SHA-256 of the text and the flag byte
};

PreparedCache &preparedCache()
{
    static PreparedCache c;
    return c;
}

// Both members hold the same keys, and whatever adds or removes a page must change both. The key
// stored longest ago stands first in order.
struct PageCache {
    QHash<MessagePageKey, MessagePage> pages;
    QList<MessagePageKey> order;
};

PageCache &pageCache()
{
    static PageCache c;
    return c;
}

// Heights live apart from the pages: evicting a page or calling clear() leaves them in place.
QHash<QString, int> &heights()
{
    static QHash<QString, int> h;
    return h;
}

} // namespace

QString insertingStyle(const QString &html, QLatin1StringView style)
{
    static const QRegularExpression head(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const auto match = head.match(html);
    if (!match.hasMatch())
        return style + html;
    QString out = html;
    out.insert(match.capturedEnd(), style);
    return out;
}

QString preparedHTML(const QString &html, bool blocksTrackers)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(html.toUtf8());
    // The length 1 is given because a zero byte would otherwise end the string and add nothing to
    // the hash. The byte keeps the shielded and unshielded results of one text apart.
    hash.addData(QByteArrayView(blocksTrackers ? "\1" : "\0", 1));
    const QByteArray key = hash.result();
    auto &cache = preparedCache();
    {
        QMutexLocker lock(&cache.mutex);
        const auto found = cache.entries.constFind(key);
        if (found != cache.entries.constEnd())
            return *found;
    }
    // The lock is not held while cleaning, so a slow body does not hold up other threads. Two
    // threads with the same text may both miss and both do the work; the later insert then
    // replaces the earlier one.
    QString out = MailHTML::removingOwnTracking(sanitizedHTML(html));
    if (blocksTrackers)
        out = TrackerShield::shield(out).html;
    QMutexLocker lock(&cache.mutex);
    // The map can reach 33 entries; the insert after that empties it first and leaves one.
    if (cache.entries.size() > 32)
        cache.entries.clear();
    cache.entries.insert(key, out);
    return out;
}

QByteArray contentKey(const QString &page, bool allowsRemoteContent)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(page.toUtf8());
    hash.addData(QByteArrayView(allowsRemoteContent ? "\1" : "\0", 1));
    return hash.result();
}

namespace {

// A CSS or attribute colour as a colour: "#abc", "#aabbcc", rgb()/rgba()
// or a name; invalid for anything else (an image, "inherit").
QColor groundColour(const QString &value)
{
    static const QRegularExpression rgb(QStringLiteral(R"(^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+)\s*)?\)$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = rgb.match(value); m.hasMatch()) {
        // Channels are capped because QColor makes an invalid colour of anything above 255:
        // rgb(300, 0, 0) is read as 255, 0, 0.
        QColor c(std::min(255, m.captured(1).toInt()), std::min(255, m.captured(2).toInt()), std::min(255, m.captured(3).toInt()));
        if (!m.captured(4).isEmpty())
            c.setAlphaF(std::clamp(m.captured(4).toDouble(), 0.0, 1.0));
        return c;
    }
    return QColor::isValidColorName(value) ? QColor::fromString(value) : QColor();
}

// Whether the first ground the page paints (its body's, or the outer
// table's) is light. Such mail, a newsletter on white or cream, reads as
// dark mail when inverted; mail on a dark ground of its own is only dimmed.
bool paintsLightGround(const QString &html)
{
    // The text is searched as written, with no CSS cascade worked out, so a bgcolor attribute and
    // a background declaration count alike. For "background:url(a.png)" the word "url" is
    // captured, is no colour, and the search moves on.
    static const QRegularExpression ground(
        QStringLiteral(R"((?:\bbgcolor\s*=\s*["']?\s*|\bbackground(?:-color)?\s*:\s*)(#[0-9a-f]{6}\b|#[0-9a-f]{3}\b|rgba?\([^)]*\)|[a-z]+))"),
        QRegularExpression::CaseInsensitiveOption);
    auto found = ground.globalMatch(html);
    while (found.hasNext()) {
        const QColor colour = groundColour(found.next().captured(1));
        if (!colour.isValid() || colour.alpha() == 0)
            continue;
        // Lightness is the mean of the largest and smallest channel: #f5f0e6 gives about 0.93 and
        // counts as light, #808080 gives 0.5 and does not.
        return colour.lightnessF() >= 0.75;
    }
    // Without a painted ground the answer is no, so in automatic mode such a page is darkened only
    // if canDarken agrees.
    return false;
}

} // namespace

MessagePage preparePage(const QString &html, bool blocksTrackers, bool darkens, MailHTML::DarkMode mode,
                        bool allowsRemoteContent)
{
    const QString adapted = MailHTML::darkAdapted(preparedHTML(html, blocksTrackers));
    MailHTML::Look look = MailHTML::Look::asSent;
    if (darkens && mode == MailHTML::DarkMode::dark)
        look = MailHTML::Look::darkened;
    else if (darkens && mode == MailHTML::DarkMode::automatic)
        look = MailHTML::canDarken(adapted) || paintsLightGround(adapted) ? MailHTML::Look::darkened
                                                                          : MailHTML::Look::dimmed;
    // Later insertions land in front of earlier ones, so the policy ends up behind the inserted
    // styles but still ahead of what the message wrote after its head tag.
    QString page = adapted;
    // With remote content blocked the engine itself refuses every load
    // from outside the page, before any request is made: the interceptor
    // stays the guard, and a page of thousands of web pictures loads in a
    // fraction of the time.
    if (!allowsRemoteContent)
        page = insertingStyle(page, kBlockingPolicy);
    if (look == MailHTML::Look::darkened)
        page = insertingStyle(page, kDarkStyle);
    else if (look == MailHTML::Look::dimmed)
        page = insertingStyle(page, kDimStyle);
    // foldStyleFor looks at the adapted text, so the styles added here do not count towards its
    // length limit.
    page = MailHTML::withDoctype(insertingStyle(MailHTML::fitted(page, 15), foldStyleFor(adapted)));
    MessagePage out;
    // The key is taken from the finished text, so another look or policy gives another key, and it
    // must be taken before the text is moved out.
    out.key = contentKey(page, allowsRemoteContent);
    out.page = std::move(page);
    out.look = look;
    return out;
}

MessagePageKey keyFor(const QString &html, const QString &messageID, bool blocksTrackers, bool darkens,
                      MailHTML::DarkMode mode, bool allowsRemoteContent)
{
    // The length counts UTF-8 bytes, not QString characters: "é" adds 2. A caller passing its own
    // length to prepare needs the same count, or one body gets two keys.
    return MessagePageKey{messageID, html.toUtf8().size(), blocksTrackers, darkens, mode, allowsRemoteContent};
}

QCoro::Task<MessagePage> prepare(QString html, QString messageID, qsizetype length, bool blocksTrackers, bool darkens,
                                 MailHTML::DarkMode mode, bool allowsRemoteContent)
{
    return prepare(std::move(html), MessagePageKey{std::move(messageID), length, blocksTrackers, darkens, mode,
                                                   allowsRemoteContent});
}

QCoro::Task<MessagePage> prepare(QString html, MessagePageKey key)
{
    // No variables declared in conditions here: g++ 12 mishandles them in coroutines.
    const std::optional<MessagePage> hit = cached(key);
    if (hit.has_value())
        co_return *hit;
    const qsizetype size = html.size();
    // Copied out so that the work item holds values of its own and no reference into this
    // coroutine.
    const bool blocks = key.blocksTrackers, darkens = key.darkens, remote = key.allowsRemoteContent;
    const MailHTML::DarkMode mode = key.mode;
    // A named work item: g++ 12 destroys a temporary lambda in a co_await twice.
    auto work = [html, blocks, darkens, mode, remote] { return preparePage(html, blocks, darkens, mode, remote); };
    MessagePage page = co_await TextWork::run(size, std::move(work));
    auto &cache = pageCache();
    // Asked again after the wait, since another request for the same key may have stored its page
    // meanwhile; a second append would leave the key twice in order.
    if (!cache.pages.contains(key)) {
        if (cache.order.size() >= kPageLimit)
            cache.pages.remove(cache.order.takeFirst());
        cache.pages.insert(key, page);
        cache.order.append(key);
    }
    co_return page;
}

QCoro::Task<void> prepareAhead(QString html, MessagePageKey key, bool laysOut)
{
    // Read before the key is moved into prepare, which leaves it unusable here.
    const bool remote = key.allowsRemoteContent;
    const MessagePage page = co_await prepare(std::move(html), std::move(key));
    if (laysOut)
        MessageWebViewPool::shared().prepare(page.key, page.page, remote);
}

std::optional<MessagePage> cached(const MessagePageKey &key)
{
    const auto &cache = pageCache();
    const auto found = cache.pages.constFind(key);
    if (found == cache.pages.constEnd())
        return std::nullopt;
    return *found;
}

QList<MessagePageKey> order()
{
    return pageCache().order;
}

void clear()
{
    pageCache().pages.clear();
    pageCache().order.clear();
}

std::optional<int> cachedHeight(const QString &heightKey)
{
    const auto found = heights().constFind(heightKey);
    if (found == heights().constEnd())
        return std::nullopt;
    return *found;
}

void storeHeight(const QString &heightKey, int height)
{
    heights().insert(heightKey, height);
}

} // namespace MessagePages

} // namespace qb
