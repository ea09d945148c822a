#pragma once

#include "platform/speech/AudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMutex>
#include <memory>

class QThread;

namespace qb {

// The desktop's default audio input through Qt Multimedia, captured on a
// thread of its own. Made on the GUI thread.
class QtAudioInput : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    AudioFormat inputFormat() const override { return m_format; }
    void installTap(int frames, Tap tap) override;
    void removeTap() override;
    void start() override;
    void stop() override;

    // The format captured from a device, as ours; sample rate 0 for none.
    static AudioFormat formatOf(const QAudioFormat &format);

private:
    class Capture;
    QAudioDevice m_device;
    QAudioFormat m_qformat;
    AudioFormat m_format;
    std::unique_ptr<QThread> m_thread;
    Capture *m_capture = nullptr;
    std::shared_ptr<QMutex> m_tapLock;
    std::shared_ptr<Tap> m_tap;
    std::shared_ptr<int> m_frames;
};

} // namespace qb
