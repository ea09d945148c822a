/*
 * Picks the first video-meeting address out of a list of texts. find() pulls web addresses from
 * each text in turn, trims their punctuation and hands them to serviceName(), which looks the host
 * up in a fixed table and lets the matching entry judge the path. An address that fails either
 * step is passed over and the scan goes on. The table's hosts and path fragments are in lower
 * case, so host and path are lowered before they are compared.
 */
#include "calendar/MeetingLink.h"

#include <QRegularExpression>

namespace qb {

namespace {

// Each service's public meeting hosts.
struct Service {
    const char *name;
    QList<const char *> domains; // the host or any subdomain of it
    bool exact;                  // the host itself only
    bool (*path)(const QString &lowerPath);
};

bool anyPath(const QString &) { return true; }
// A bare "/" has size 1, so at least one character must follow the slash; the service's front page
// is no meeting.
bool roomPath(const QString &p) { return p.size() >= 2; }

const QList<Service> &services()
{
    static const QList<Service> table = {
        {"Zoom", {"zoom.us", "zoomgov.com"}, false,
         [](const QString &p) {
             for (const char *prefix : {"/j/", "/my/", "/w/", "/s/", "/wc/"})
                 if (p.startsWith(QLatin1String(prefix)))
                     return true;
             return false;
         }},
        {"Google Meet", {"meet.google.com"}, true, [](const QString &p) { return p.size() >= 2 && !p.startsWith(QLatin1String("/_meet")); }},
        {"Microsoft Teams", {"teams.microsoft.com", "teams.live.com"}, false,
         [](const QString &p) {
             return p.contains(QLatin1String("meetup-join")) || p.startsWith(QLatin1String("/meet/")) || p.startsWith(QLatin1String("/l/meet"));
         }},
        {"Webex", {"webex.com"}, false,
         [](const QString &p) {
             for (const char *part : {"/meet/", "/j.php", "/join/", "/wbxmjs/"})
                 if (p.contains(QLatin1String(part)))
                     return true;
             return false;
         }},
        {"Jitsi Meet", {"meet.jit.si"}, true, roomPath},
        {"Whereby", {"whereby.com"}, false, roomPath},
        {"Amazon Chime", {"chime.aws"}, false, anyPath},
        {"FaceTime", {"facetime.apple.com"}, true, anyPath},
    };
    return table;
}

} // namespace

std::optional<QString> MeetingLink::serviceName(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return std::nullopt;
    const QString path = url.path().toLower();
    for (const Service &s : services()) {
        bool hostMatches = false;
        for (const char *d : s.domains) {
            const QString domain = QLatin1String(d);
            // The added dot keeps the match on a label boundary: "us02web.zoom.us" ends in
            // ".zoom.us" and matches, while "notzoom.us" doesn't.
            if (host == domain || (!s.exact && host.endsWith(QLatin1Char('.') + domain)))
                hostMatches = true;
        }
        // The first entry that owns the host decides alone: if its path test fails, later entries
        // aren't tried.
        if (hostMatches)
            return s.path(path) ? std::optional<QString>(QString::fromLatin1(s.name)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<MeetingLink> MeetingLink::find(const QList<std::optional<QString>> &texts)
{
    static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\"'\\[\\](){}]+"));
    static const QString edges = QStringLiteral(".,;:!?*");
    for (const auto &text : texts) {
        if (!text)
            continue;
        auto matches = pattern.globalMatch(*text);
        while (matches.hasNext()) {
            QString m = matches.next().captured(0);
            while (!m.isEmpty() && edges.contains(m.front()))
                m.remove(0, 1);
            while (!m.isEmpty() && edges.contains(m.back()))
                m.chop(1);
            const QUrl url(m, QUrl::StrictMode);
            if (!url.isValid() || url.isEmpty())
                continue;
            if (auto service = serviceName(url))
                return MeetingLink{url, *service};
        }
    }
    return std::nullopt;
}

} // namespace qb
