#pragma once

#include "voice/VoiceDictation.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;
class QPropertyAnimation;

namespace qb {

class VoiceRing;

// The dictation display's content: the orb (or a microphone in a circle
// when motion is reduced), a bar meter of the last levels, the words heard
// so far or what the dictation is doing, and the hint to let go of Space.
// Draws everything from the controller's observed state.
class VoiceHUDView : public QWidget {
    Q_OBJECT
public:
    VoiceHUDView(VoiceDictation *dictation, std::function<bool()> reducesMotion, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {520, 64}; }

    // What the two lines say now.
    QString headline() const;
    QString hint() const;
    static QString headline(const VoiceDictation::Phase &phase, const QString &text);
    // The headline as drawn, line by line: the words heard on one line,
    // cut at their head; a failure whole from its start, wrapped in the
    // place the hint leaves free (in a smaller face when it needs one).
    QStringList headlineLines() const;
    QFont headlineFont() const;
    // Where the text lines go in the row.
    QRectF textRect() const;
    // Bar i of n levels: the level it shows and its height in points.
    static int barLevelIndex(int i, int n);
    static double barHeight(int i, const QList<float> &levels);
    VoiceRing *orb() const { return m_orb; }
    bool showsMicrophone() const;
    // How far the microphone circle has turned red (0 ... 1).
    double microphoneTint() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    void syncOrb();

    QPointer<VoiceDictation> m_dictation;
    std::function<bool()> m_reducesMotion;
    VoiceRing *m_orb = nullptr;
    QVariantAnimation *m_micTint = nullptr;
    bool m_wasListening = false;
};

// The panel at the bottom of the screen that shows a dictation: it never
// takes the keyboard focus or a click, and fades in and out.
class VoiceHUD : public QObject, public DictationDisplay {
    Q_OBJECT
public:
    explicit VoiceHUD(QObject *parent = nullptr);
    ~VoiceHUD() override;

    // The controller whose state it shows; held weakly.
    void attach(VoiceDictation *dictation);
    // The reduce-animations setting, read at every show; off when not set.
    std::function<bool()> reducesMotion;

    void show(QWindow *near) override;
    void hide() override;

    QWidget *panel() const { return m_panel; }
    VoiceHUDView *view() const { return m_view; }
    // Where the panel goes on a screen's available area (y downward).
    static QRect placement(const QRect &available);

private:
    QPointer<VoiceDictation> m_dictation;
    QWidget *m_panel = nullptr;
    VoiceHUDView *m_view = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace qb
