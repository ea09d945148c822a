#pragma once

#include "ai/AIClient.h"

#include <functional>

namespace qb {

// Availability of the platform's on-device language model.
enum class OnDeviceState { unsupported, off, preparing, ready };

// The on-device model as two operations, asked afresh at every use.
struct OnDeviceAI {
    std::function<OnDeviceState()> state;
    std::function<AIClientPtr()> client;

    // This platform has no on-device model: always unsupported, no client.
    static OnDeviceAI platformDefault();
};

// The on-device client's own failure.
enum class OnDeviceFailure { tooLong };
QString onDeviceFailureText(OnDeviceFailure failure);

} // namespace qb
