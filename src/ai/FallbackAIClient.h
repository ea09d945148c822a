#pragma once

#include "ai/AIClient.h"

#include <QSet>

namespace qb {

// Asks `primary` first when the request suits it, and `fallback` when the
// primary gives up before its first piece. The two never mix in one answer.
class FallbackAIClient : public AIClient {
public:
    FallbackAIClient(AIClientPtr primary, AIClientPtr fallback)
        : m_primary(std::move(primary)), m_fallback(std::move(fallback))
    {
    }
    AIStream stream(const AIRequest &request) const override;

    AIClientPtr primary() const { return m_primary; }
    AIClientPtr fallback() const { return m_fallback; }

private:
    AIClientPtr m_primary;
    AIClientPtr m_fallback;
};

// The base code of a language tag: "en-US" → "en", "nb"/"nn" → "no".
QString baseLanguageCode(const QString &tag);
// The languages the on-device model writes.
const QSet<QString> &onDeviceLanguages();

} // namespace qb
