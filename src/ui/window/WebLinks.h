#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace qb {

// Links that come from outside (arriving mail, a status document) are
// opened only when they are web pages: http or https with a host. Anything
// else (file:, javascript:, custom schemes that start programs) is refused.
std::optional<QUrl> webLink(const QUrl &url);
std::optional<QUrl> webLink(const QString &text);

// The host of a link as shown to the user before it opens.
QString linkHost(const QUrl &url);

// Opens a web link through `opener` (none: the desktop's browser); false,
// and nothing opens, for any other link.
using LinkOpener = std::function<bool(const QUrl &)>;
bool openWebLink(const QUrl &url, const LinkOpener &opener = {});

} // namespace qb
