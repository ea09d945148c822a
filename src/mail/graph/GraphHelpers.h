#pragma once

// Pure helpers of the Graph session: flags and label keywords of a message,
// the field selection on page links, folder paths, category updates, dates
// and query texts. None of them touches session state or throws.

#include "mail/graph/GraphRecords.h"
#include "mail/model/FolderPage.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailTraits.h"
#include "platform/base/Date.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace qb {

// The uidValidity of every Graph folder listing ("GOMP").
inline constexpr quint32 graphUIDValidity = 1196379472u;

// Unread, flagged and one label keyword per category.
MessageFlags messageFlags(const GraphMessage &message);

// Whether the link's query already has a "$select" (or "select") option.
bool hasSelect(const QString &link);
// The link with "$select=" and the fields appended unless it has a selection.
QString withSelect(const QString &link, const QString &fields);

// The path component of a folder's display name: the name in the form the
// mail store uses for folder paths (modified UTF-7), with a "/" inside the
// name written as U+2215 so that it never reads as a level of the path.
QString folderPathComponent(const QString &displayName);
// The display name a path component stands for (the last component of a
// path given to createFolder or renameFolder).
QString displayNameOfComponent(const QString &component);
// The path of a folder from the names of its ancestors found in `byID`,
// outermost first, each written by folderPathComponent. Every ancestor in the
// map counts; a parent missing from the map ends the path there.
QString folderPath(const GraphFolder &folder, const std::map<QString, GraphFolder> &byID);
// A path cut into its non-empty components.
QStringList pathComponents(const QString &path);

// The categories after adding (true) or removing (false) the label names,
// compared without regard to letter case.
QStringList updatedCategories(const QStringList &current, const QStringList &names, bool adding);

// One "GET" sub-request per address, numbered "0" upward by position.
QList<GraphBatchRequest> numberedGets(const QStringList &urls);

// Recipients as Graph takes them: {"emailAddress": {"name", "address"}}.
QJsonArray graphRecipients(const QList<MailAddress> &addresses);

// The date of a message: receivedDateTime without fractional seconds, read as
// an internet date-time; the distant past when absent or unreadable.
Date receiptDate(const std::optional<QString> &receivedDateTime);
// A date as Graph's filters take it, in UTC ("2024-05-01T08:30:00Z").
QString internetDateTime(Date date);

// A value put into $search or $filter, percent-encoded: letters, marks and
// digits of any script and "-", ".", "_", "~", " ", "@" stay as they are; so
// does "'" unless the value is for $filter.
QString encodeQueryText(const QString &text, bool forFilter);

// What a message's list and bulk-mail headers say, from a header lookup that
// answers the first header of a name (letter case ignored).
MailTraits traitsFromHeaders(const std::function<std::optional<QString>(const QString &)> &header);

} // namespace qb
