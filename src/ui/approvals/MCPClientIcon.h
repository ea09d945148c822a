#pragma once

#include "mcp/MCPClient.h"

#include <QImage>
#include <QStringList>
#include <optional>

namespace qb::MCPClientIcon {

// The desktop entries (XDG application ids) asked for an agent's icon, in
// order; agents that run in a terminal fall back to the usual terminals.
QStringList applications(MCPClient::Kind kind);

// The icon of the first of those applications that is installed, looked up
// afresh each time (a desktop entry in XDG_DATA_HOME or XDG_DATA_DIRS and
// its Icon key: a file path or a theme icon); none when none is installed
// or its icon cannot be found.
std::optional<QImage> icon(MCPClient::Kind kind, int side = 64);

} // namespace qb::MCPClientIcon
