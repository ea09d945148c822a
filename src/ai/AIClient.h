#pragma once

#include "ai/AIStream.h"

#include <memory>

namespace qb {

// A language model as a stream of text. `stream` returns at once and never
// throws; failures end the stream.
class AIClient {
public:
    virtual ~AIClient() = default;
    virtual AIStream stream(const AIRequest &request) const = 0;
};

using AIClientPtr = std::shared_ptr<const AIClient>;

} // namespace qb
