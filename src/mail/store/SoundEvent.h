#pragma once

namespace qb {

// The sounds the store asks the application to play through its `onSound` hook.
enum class SoundEvent { send, newMail, reminder, error, archive, delete_, undo };

} // namespace qb
