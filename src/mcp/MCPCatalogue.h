#pragma once

#include <QJsonArray>
#include <QString>

namespace qb::MCPCatalogue {

// The server's instructions, sent with every "initialize" answer.
const QString &instructions();
// The twenty tool descriptors, in their fixed order.
const QJsonArray &tools();

} // namespace qb::MCPCatalogue
