#pragma once

#include "voice/VoiceDictation.h"

#include <memory>

class QWidget;
class QWindow;

namespace qb {

// The fields dictation writes into, found from the keyboard focus: an
// editable line edit (not a password field) or text edit, or the rich-text
// editor's web view. Each holds its widget weakly.
namespace DictationTargets {

// The field in focus in `window` (any window when none is given), or none.
std::shared_ptr<DictationTarget> find(QWindow *window);
// The target for a widget, or none when dictation may not write into it.
std::shared_ptr<DictationTarget> forWidget(QWidget *widget);
// The text as one JavaScript string literal (JSON's encoding); `""` when
// it cannot be encoded.
QString javaScriptLiteral(const QString &text);

// The two scripts run in the rich-text editor.
extern const QLatin1StringView kRemoveTypedSpace;
QString insertScript(const QString &words);

} // namespace DictationTargets

} // namespace qb
