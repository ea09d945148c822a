#pragma once

#include "platform/imap/ImapResponse.h"

#include <QByteArrayView>
#include <vector>

namespace qb::imap {

// Reads one whole response (as ImapResponseReader frames it) into values.
// Throws ImapDecodingError for anything it cannot read; never recurses
// deeper than MaxDepth however the input nests.
class ImapParser {
public:
    static constexpr int MaxDepth = 48;

    static ImapResponse parse(QByteArrayView frame);
    // The tag of a tagged response, "+" for a continuation, "*" for untagged;
    // empty when even that cannot be read. Never throws.
    static QByteArray tagOf(QByteArrayView frame);

    // A BODYSTRUCTURE value ("(...)") on its own, flattened.
    static std::vector<ImapBodyPart> parseBodyStructure(QByteArrayView text);
    // A flag list "(\Seen $x)".
    static ImapFlags parseFlagList(QByteArrayView text);
    // INTERNALDATE text ("17-Jul-1996 02:44:25 -0700").
    static std::optional<QDateTime> parseInternalDate(QByteArrayView text);
};

} // namespace qb::imap
