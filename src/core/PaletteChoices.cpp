/*
 * Works out the accent, card and sidebar colours in effect and tells the views what changed. One
 * instance is installed behind a plain pointer and reached through current; update compares the
 * new choices with the fields and signals the differences. The colour tables below turn a tint
 * into its QColor.
 */
#include "core/PaletteChoices.h"

#include "core/AppearanceSettings.h"

namespace qb {

namespace {
// Not owned: install just stores the pointer, and the destructor clears it.
PaletteChoices *installedChoices = nullptr;
}

PaletteChoices::~PaletteChoices()
{
    // Clears the pointer only when it is this object's, so destroying an older palette does not
    // uninstall a newer one.
    if (installedChoices == this)
        installedChoices = nullptr;
}

void PaletteChoices::install(PaletteChoices *choices)
{
    installedChoices = choices;
}

PaletteChoices *PaletteChoices::installed()
{
    return installedChoices;
}

PaletteChoices &PaletteChoices::current()
{
    if (!installedChoices)
        qFatal("PaletteChoices: read with no palette installed (the program's root installs one)");
    return *installedChoices;
}

bool PaletteChoices::update(const AppearanceSettings &p, ColorScheme scheme)
{
    // Without custom colours, the accent and card keep these values and only the sidebar varies:
    // daylight when the light sidebar is on and the scheme is light, night otherwise.
    AccentChoice accent = AccentChoice::blue;
    CardTint card = CardTint::white;
    SidebarTint sidebar;
    if (p.usesCustomColors()) {
        accent = p.accent();
        card = p.cardTint();
        sidebar = p.sidebarTint();
    } else {
        sidebar = p.lightSidebar() && scheme == ColorScheme::light ? SidebarTint::daylight : SidebarTint::night;
    }
    using T = SidebarTint;
    // The tints with a pale colour in the table below; a new pale tint has to be added here as
    // well.
    const bool lightFrame = sidebar == T::white || sidebar == T::mist || sidebar == T::sage || sidebar == T::lilac
        || sidebar == T::blush || sidebar == T::sand || sidebar == T::daylight;
    const bool sidebarChanged = sidebar != m_sidebarTint;
    // Each field is set right before its own signal, so a slot on accentChanged still reads the
    // previous sidebar tint, card and frame.
    if (accent != m_accent) {
        m_accent = accent;
        emit accentChanged();
    }
    if (sidebarChanged) {
        m_sidebarTint = sidebar;
        emit sidebarTintChanged();
    }
    if (card != m_card) {
        m_card = card;
        emit cardChanged();
    }
    if (lightFrame != m_lightFrame) {
        m_lightFrame = lightFrame;
        emit lightFrameChanged();
    }
    return sidebarChanged;
}

QColor PaletteChoices::color(SidebarTint tint)
{
    switch (tint) {
    case SidebarTint::graphite: return QColor(0x28, 0x28, 0x28);
    case SidebarTint::blue: return QColor(0x1F, 0x2B, 0x46);
    case SidebarTint::green: return QColor(0x1F, 0x33, 0x29);
    case SidebarTint::purple: return QColor(0x2D, 0x24, 0x49);
    case SidebarTint::rose: return QColor(0x3B, 0x23, 0x29);
    case SidebarTint::brown: return QColor(0x3A, 0x2B, 0x1E);
    case SidebarTint::teal: return QColor(0x1C, 0x34, 0x37);
    case SidebarTint::white: return QColor(0xFF, 0xFF, 0xFF);
    case SidebarTint::mist: return QColor(0xF2, 0xF5, 0xFA);
    case SidebarTint::sage: return QColor(0xF1, 0xF6, 0xF1);
    case SidebarTint::lilac: return QColor(0xF5, 0xF2, 0xFA);
    case SidebarTint::blush: return QColor(0xFA, 0xF2, 0xF3);
    case SidebarTint::sand: return QColor(0xF8, 0xF4, 0xEC);
    case SidebarTint::daylight: return QColor(0xF3, 0xF3, 0xF4);
    case SidebarTint::night: return QColor(0x17, 0x17, 0x17);
    }
    // Reached only by a value outside the enum, which gets an invalid QColor. With no default
    // label, compilers can warn about a tint that lacks a case.
    return {};
}

QColor PaletteChoices::color(CardTint tint)
{
    switch (tint) {
    case CardTint::white: return QColor(0xFF, 0xFF, 0xFF);
    case CardTint::cream: return QColor(0xFA, 0xF6, 0xEE);
    case CardTint::mist: return QColor(0xF2, 0xF5, 0xFB);
    case CardTint::sage: return QColor(0xF1, 0xF7, 0xF2);
    case CardTint::lilac: return QColor(0xF6, 0xF2, 0xFB);
    case CardTint::blush: return QColor(0xFB, 0xF2, 0xF3);
    case CardTint::graphite: return QColor(0x28, 0x28, 0x28);
    case CardTint::navy: return QColor(0x22, 0x2A, 0x3A);
    case CardTint::forest: return QColor(0x21, 0x2E, 0x27);
    case CardTint::plum: return QColor(0x2A, 0x24, 0x38);
    case CardTint::maroon: return QColor(0x33, 0x26, 0x2A);
    case CardTint::slate: return QColor(0x26, 0x2A, 0x31);
    }
    return {};
}

} // namespace qb
