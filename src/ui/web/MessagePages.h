#pragma once

#include "mail/text/MailHTML.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace qb {

// The identity of a page request: the same message, body length and
// choices give the same page.
struct MessagePageKey {
    QString messageID;
    qsizetype length = 0; // UTF-8 bytes of the message HTML
    bool blocksTrackers = false;
    bool darkens = false;
    MailHTML::DarkMode mode = MailHTML::DarkMode::automatic;
    bool allowsRemoteContent = false;

    friend bool operator==(const MessagePageKey &, const MessagePageKey &) = default;
};
size_t qHash(const MessagePageKey &key, size_t seed = 0);

// A received body made ready to load: never the HTML as it arrived.
struct MessagePage {
    QString page;
    MailHTML::Look look = MailHTML::Look::asSent;
    // SHA-256 of the page text and the remote-content byte: two messages
    // whose pages differ never share a key, so the pool can never hand one
    // message's web view to another.
    QByteArray key;

    friend bool operator==(const MessagePage &, const MessagePage &) = default;
};

namespace MessagePages {

// The styles a page may carry, inserted exactly as written.
extern const QLatin1StringView kDarkStyle;
extern const QLatin1StringView kDimStyle;
extern const QLatin1StringView kFoldStyle;
// The policy of a page whose remote content is blocked: nothing but what
// the page carries itself (data: addresses and its own style sheets).
extern const QLatin1StringView kBlockingPolicy;
// The fold style without the rules for what follows a reply separator.
extern const QLatin1StringView kLeanFoldStyle;
// The longest page (in characters) whose fold style hides what follows a
// reply separator; beyond it the fold script alone does.
constexpr qsizetype kSiblingRulesLimit = 256 * 1024;
// The fold style a page gets: the full one only when it has a reply
// separator and is not too long.
QLatin1StringView foldStyleFor(const QString &page);

// Puts `style` right after the first opening head tag, else in front.
QString insertingStyle(const QString &html, QLatin1StringView style);

// The received HTML made inert and cleaned of tracking: the sanitiser's
// pass (no scripts, handlers, forms, frames, plug-ins, meta or base), our
// own tracking pictures gone and, when asked, the tracker shield's pass.
// A process-wide cache of 32 results keyed by SHA-256 of the text. Any thread.
QString preparedHTML(const QString &html, bool blocksTrackers);

// The key of a finished page.
QByteArray contentKey(const QString &page, bool allowsRemoteContent);

// Builds a page. Pure; any thread.
MessagePage preparePage(const QString &html, bool blocksTrackers, bool darkens, MailHTML::DarkMode mode,
                        bool allowsRemoteContent);

// The page for a request: from the cache of the 24 pages stored last, or
// prepared (a long body off the GUI thread) and stored. GUI thread.
QCoro::Task<MessagePage> prepare(QString html, QString messageID, qsizetype length, bool blocksTrackers,
                                 bool darkens, MailHTML::DarkMode mode, bool allowsRemoteContent);
QCoro::Task<MessagePage> prepare(QString html, MessagePageKey key);
// Gets a page ready before the user opens its message (the neighbours of
// the selection, the next message read): its text prepared and cached and,
// with `laysOut`, loaded and measured in the pool's view kept for the page
// expected next, so that opening it paints at once. GUI thread.
QCoro::Task<void> prepareAhead(QString html, MessagePageKey key, bool laysOut = true);
// The cached page for a key, or nothing; no preparing, no reordering.
std::optional<MessagePage> cached(const MessagePageKey &key);
// The key of a request for `html`.
MessagePageKey keyFor(const QString &html, const QString &messageID, bool blocksTrackers, bool darkens,
                      MailHTML::DarkMode mode, bool allowsRemoteContent);

constexpr int kPageLimit = 24;
// The cache's keys in the order they were stored (tests).
QList<MessagePageKey> order();
void clear();

// The last measured height of a message's page, in points.
std::optional<int> cachedHeight(const QString &heightKey);
void storeHeight(const QString &heightKey, int height);

} // namespace MessagePages

} // namespace qb
