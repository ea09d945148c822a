#include "ui/kit/KitLook.h"

#include "core/PaletteChoices.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Motion.h"

namespace qb {

namespace {
// Puts `before` back where `mine` is still the installed one; a look made
// later and still alive keeps its own.
template <class T>
void putBack(T *mine, const QPointer<T> &before)
{
    if (T::installed() == mine)
        T::install(before.data());
}
} // namespace

KitLook::KitLook(UserDefaults *defaults)
    : m_textSize(std::make_unique<AppTextSize>(defaults))
    , m_motion(std::make_unique<MotionSettings>(defaults))
    , m_palette(std::make_unique<PaletteChoices>())
    , m_textSizeBefore(AppTextSize::installed())
    , m_motionBefore(MotionSettings::installed())
    , m_paletteBefore(PaletteChoices::installed())
{
    AppTextSize::install(m_textSize.get());
    MotionSettings::install(m_motion.get());
    PaletteChoices::install(m_palette.get());
}

KitLook::~KitLook()
{
    putBack(m_textSize.get(), m_textSizeBefore);
    putBack(m_motion.get(), m_motionBefore);
    putBack(m_palette.get(), m_paletteBefore);
}

} // namespace qb
