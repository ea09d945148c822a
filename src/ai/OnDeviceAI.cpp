#include "ai/OnDeviceAI.h"

#include <QCoreApplication>

namespace qb {

OnDeviceAI OnDeviceAI::platformDefault()
{
    // There is no on-device model on Linux; requests that suit one go to
    // the next client (FallbackAIClient is never built without a ready one).
    return OnDeviceAI{[] { return OnDeviceState::unsupported; }, []() -> AIClientPtr { return nullptr; }};
}

QString onDeviceFailureText(OnDeviceFailure)
{
    return QCoreApplication::translate("AIError", "This mail is too long for Apple Intelligence.");
}

} // namespace qb
