#pragma once

#include <QPointer>
#include <memory>

namespace qb {

class AppTextSize;
class MotionSettings;
class PaletteChoices;
class UserDefaults;

// The kit's look for one program: its text size, its motion switch and its
// palette's choices, installed as the ones the kit reads for the look's
// life. A program's root (AppServices, a benchmark's, a test's main) makes
// one before it shows anything; the ones installed before come back when it
// goes. GUI thread.
class KitLook {
public:
    // Over `defaults` (must outlive the look); with none, over the
    // program's standard user defaults, followed when they are replaced.
    explicit KitLook(UserDefaults *defaults = nullptr);
    ~KitLook();
    KitLook(const KitLook &) = delete;
    KitLook &operator=(const KitLook &) = delete;

    AppTextSize &textSize() const { return *m_textSize; }
    MotionSettings &motion() const { return *m_motion; }
    PaletteChoices &palette() const { return *m_palette; }

private:
    const std::unique_ptr<AppTextSize> m_textSize;
    const std::unique_ptr<MotionSettings> m_motion;
    const std::unique_ptr<PaletteChoices> m_palette;
    QPointer<AppTextSize> m_textSizeBefore;
    QPointer<MotionSettings> m_motionBefore;
    QPointer<PaletteChoices> m_paletteBefore;
};

} // namespace qb
