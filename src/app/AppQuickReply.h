#pragma once

namespace qb {

class AppState;

// The quick reply in the application: placed under the single message and
// under the conversation, composing and opening saved drafts through the
// application, completing recipients from the contact book and asking the
// language model through the AI service.
namespace AppQuickReply {

void install(AppState &state);

} // namespace AppQuickReply

} // namespace qb
