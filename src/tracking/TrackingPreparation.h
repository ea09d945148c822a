#pragma once

#include "platform/base/Date.h"
#include "mail/model/MailAccount.h"
#include "mail/model/OutgoingMessage.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class HTTPClient;
class MailTracker;
class PreferencesStore;

// Makes a message trackable just before it leaves: registers it with the
// tracking service, adds the open pixel and tracked links, asks for a read
// receipt, and keeps the record the tracker matches events to. A failure
// only sends the message untracked; preparing never stops a send.
class TrackingPreparation {
public:
    struct Options {
        QPointer<MailTracker> tracker;
        PreferencesStore *preferences = nullptr;
        // An address under the tracking service, or none without one.
        std::function<std::optional<QUrl>(const QString &path)> site;
        // The sync group's activity channel, or none while sync is off.
        std::function<std::optional<QString>()> channel;
        std::shared_ptr<HTTPClient> transport;
        std::function<Date()> now;
    };
    struct Registered {
        QString html;
        QStringList links;
    };

    // At most this many distinct links of a message are tracked.
    static constexpr int linkLimit = 200;

    explicit TrackingPreparation(Options options);

    QCoro::Task<OutgoingMessage> prepare(OutgoingMessage message, MailAccount account);

    QCoro::Task<std::optional<Registered>> registerMessage(OutgoingMessage message, QString id, QString key,
                                                           std::optional<QString> channel);

    // The pixel before the last "</body>", and with `tracksLinks` every web
    // link of an anchor pointed at the service (bare addresses linked first).
    static Registered addingTracking(const QString &html, const QString &id, const QUrl &base, bool tracksLinks);
    // Bare web addresses in text (not inside anchors or style) made links.
    static QString linkingBareURLs(const QString &html);
    // 32 lower-case hex digits from 16 secure random bytes.
    static QString randomHex();

private:
    Options m_options;
};

} // namespace qb
