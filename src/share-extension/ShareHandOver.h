#pragma once

#include "share-extension/ShareItems.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace qb::share {

// What the hand-over reads of its own "information list": the group whose
// container it shares with the application, and the application's scheme.
struct ShareInfo {
    std::optional<QString> appGroup;
    std::optional<QString> urlScheme;
    // The group's container folder; none when there is none for the group.
    std::function<std::optional<QString>(const QString &group)> containerFor;

    // This program's own: the group "group.app.quillbox" in the program's
    // group container, and the application's scheme.
    static ShareInfo ours();
};

// The collected values of one hand-over.
struct Collected {
    std::optional<QString> subject;
    QStringList texts;
    QStringList links;
    QStringList files;
};

// One share: a new folder "<container>/Shared/<UUID>" with copies of the
// shared files and "shared.json", then the application's share link
// "<scheme>://share?id=<UUID>". Every failure removes what it made and
// ends the share as cancelled; a provider that yields nothing is skipped.
class ShareHandOver {
public:
    struct Outcome {
        bool completed = false;
        QString id;
        QString folder;
        QUrl link;
    };

    // Opens the share link; its answer is not looked at. Default: starts
    // the application with the link (it hands over to a running copy).
    std::function<void(const QUrl &link)> open;
    // A new id, upper-case canonical (tests fix it).
    std::function<QString()> newID;
    // Asked between pieces of a copy: true ends the share as cancelled,
    // removing its folder. Default: never.
    std::function<bool()> cancelled;

    ShareHandOver();
    Outcome handOver(const QList<InputItem> &items, const ShareInfo &info);

    static QVariantMap manifest(const Collected &collected);
    // Compact, keys sorted, "/" written as "\/", UTF-8.
    static QByteArray manifestJSON(const Collected &collected);
    // Copies the regular file `source` names (after its links) into
    // `folder` under a free form of `wanted`, mode 0600; the name used, or
    // none (anything else, a failed copy, or `cancelled` saying so).
    static std::optional<QString> copyUnique(const QString &source, const QString &wanted, const QString &folder,
                                             const std::function<bool()> &cancelled = {});
    // The name a file representation is kept under.
    static QString fileName(const std::optional<QString> &suggested, const QString &loaded);

    // The application's program, for the default opener.
    static QString applicationProgram();

private:
    void collect(ItemProvider &provider, const QString &folder, Collected &into);
};

} // namespace qb::share
