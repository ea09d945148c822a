#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qb {

class TextPattern;

// Finds the loads by which senders learn that a message was opened (known
// tracking services, and hidden or tiny pictures from the network), removes
// them and names what it removed. A picture element (img, svg image and
// feImage, input picture, link, embed, source) goes whole; of any other
// element the attribute that loads goes (a poster, a background, an object's
// data), and in style sheets and style attributes the url() becomes "none"
// and an @import goes. Tags are read as a browser reads them. Any thread.
namespace TrackerShield {

struct Blocked {
    QString host;                   // lower case, without "www."; empty when none
    std::optional<QString> service; // the tracking service, when a named row knew it
    // The service and host; empty for a picture without either.
    QString label() const;
    // What the list of blocked trackers shows: the label, or "An invisible image".
    QString shownLabel() const;
    friend bool operator==(const Blocked &, const Blocked &) = default;
};

struct Result {
    QString html;
    QList<Blocked> trackers; // one per removed picture, in text order
    friend bool operator==(const Result &, const Result &) = default;
};

// scan() through a small process-wide cache keyed by the text's SHA-256.
Result shield(const QString &html);
Result scan(const QString &html);
// Whether one tag's text (an img tag, say) loads a tracker.
bool isTrackingImage(QStringView tag);
// The first value of an attribute in a tag's text, unquoted.
std::optional<QString> attribute(const QString &name, QStringView tag);

struct Length {
    double value = 0;
    bool pixels = false;
    friend bool operator==(const Length &, const Length &) = default;
};
std::optional<Length> dimension(const std::optional<QString> &text);

// The service named for a lower-case picture address, if a named row knows it.
std::optional<QString> serviceFor(const QString &lowerAddress);

const TextPattern &linkPattern();
const TextPattern &unsubscribeWords();

// Cached results (tests).
qsizetype cacheSize();
void clearCache();

} // namespace TrackerShield

} // namespace qb
