/*
 * Captures the default microphone and hands it to the tap in buffers of a chosen frame count.
 * start() creates a thread and a Capture object living on it, then opens the audio source there
 * through a blocking call. From then on the source's readyRead drives the reading. The tap and
 * frame count are shared with Capture through shared pointers under one mutex, so they can be
 * replaced during capture. stop() closes the source on that same thread before ending it.
 */
#include "platform/speech/QtAudioInput.h"

#include "platform/base/Error.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>

namespace qb {

// Owns the QAudioSource and creates, reads and destroys it on the capture thread. Its start() and
// stop() must therefore be invoked through that thread's event loop, never called directly from
// outside.
class QtAudioInput::Capture : public QObject {
public:
    Capture(QAudioDevice device, QAudioFormat format, AudioFormat ours, std::shared_ptr<QMutex> lock,
            std::shared_ptr<Tap> tap, std::shared_ptr<int> frames)
        : m_device(std::move(device)), m_format(std::move(format)), m_ours(ours), m_lock(std::move(lock)),
          m_tap(std::move(tap)), m_frames(std::move(frames))
    {
    }

    // On the capture thread: the error text, empty when capture runs.
    QString start()
    {
        m_source = std::make_unique<QAudioSource>(m_device, m_format);
        // Has to come before start(), since a running source ignores it. For stereo float, 4096
        // frames are 32768 bytes.
        m_source->setBufferSize(m_format.bytesForFrames(4096));
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            // The error is read out before the reset destroys the source that holds it.
            const QAudio::Error error = m_source->error();
            m_source.reset();
            m_io = nullptr;
            return error == QAudio::OpenError ? QStringLiteral("The microphone could not be opened.")
                                              : QStringLiteral("The microphone gave no sound.");
        }
        // `this` as the context object makes read() run on the capture thread.
        connect(m_io, &QIODevice::readyRead, this, [this] { read(); });
        return {};
    }

    void stop()
    {
        if (m_source)
            m_source->stop();
        // The source owns the device behind m_io, so the pointer is cleared with it. Leftover
        // bytes short of a full buffer are dropped.
        m_source.reset();
        m_io = nullptr;
        m_pending.clear();
    }

private:
    void read()
    {
        if (!m_io)
            return;
        // The device delivers any number of bytes, so what doesn't fill a buffer waits here for
        // the next call.
        m_pending += m_io->readAll();
        const int bytesPerFrame = m_ours.channels * m_ours.bytesPerSample();
        // A zero frame size would make the chunk 0 and the loop below endless.
        if (bytesPerFrame <= 0)
            return;
        int frames;
        {
            QMutexLocker l(m_lock.get());
            frames = *m_frames;
        }
        // For 1024 frames of stereo float a chunk is 8192 bytes: 20000 pending bytes give two
        // buffers and leave 3616.
        const qsizetype chunk = qsizetype(std::max(frames, 1)) * bytesPerFrame;
        while (m_pending.size() >= chunk) {
            auto buffer = std::make_shared<AudioBuffer>();
            buffer->format = m_ours;
            buffer->frameLength = int(chunk / bytesPerFrame);
            buffer->bytes = m_pending.left(chunk);
            m_pending.remove(0, chunk);
            Tap tap;
            {
                // Fetched anew for each buffer, so a removed tap stops being called within one
                // read. The call itself is made without the lock, so the tap may replace itself.
                QMutexLocker l(m_lock.get());
                tap = *m_tap;
            }
            if (tap)
                tap(buffer);
        }
    }

    QAudioDevice m_device;
    QAudioFormat m_format;
    AudioFormat m_ours;
    std::shared_ptr<QMutex> m_lock;
    std::shared_ptr<Tap> m_tap;
    std::shared_ptr<int> m_frames;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
};

AudioFormat QtAudioInput::formatOf(const QAudioFormat &format)
{
    AudioFormat f;
    if (!format.isValid())
        return f;
    f.sampleRate = format.sampleRate();
    f.channels = format.channelCount();
    f.interleaved = true;
    switch (format.sampleFormat()) {
    case QAudioFormat::Float: f.sample = AudioFormat::Sample::float32; break;
    case QAudioFormat::Int16: f.sample = AudioFormat::Sample::int16; break;
    case QAudioFormat::Int32: f.sample = AudioFormat::Sample::int32; break;
    default: f.sample = AudioFormat::Sample::other; break;
    }
    return f;
}

QtAudioInput::QtAudioInput()
    : m_tapLock(std::make_shared<QMutex>()), m_tap(std::make_shared<Tap>()), m_frames(std::make_shared<int>(1024))
{
    m_device = QMediaDevices::defaultAudioInput();
    // m_format keeps its default here, and start() refuses to run with a null device.
    if (m_device.isNull())
        return;
    m_qformat = m_device.preferredFormat();
    // Float where the device gives it, else 16-bit: both convert to mono.
    if (m_qformat.sampleFormat() != QAudioFormat::Float && m_qformat.sampleFormat() != QAudioFormat::Int16) {
        QAudioFormat f = m_qformat;
        f.setSampleFormat(QAudioFormat::Float);
        if (m_device.isFormatSupported(f))
            m_qformat = f;
        else
            m_qformat.setSampleFormat(QAudioFormat::Int16);
    }
    // Taken from the final m_qformat, because each buffer is labelled with m_format and must match
    // the bytes captured.
    m_format = formatOf(m_qformat);
}

QtAudioInput::~QtAudioInput()
{
    stop();
}

void QtAudioInput::installTap(int frames, Tap tap)
{
    QMutexLocker l(m_tapLock.get());
    *m_frames = frames;
    *m_tap = std::move(tap);
}

void QtAudioInput::removeTap()
{
    QMutexLocker l(m_tapLock.get());
    *m_tap = {};
}

void QtAudioInput::start()
{
    if (m_device.isNull() || m_format.sampleRate <= 0)
        throw Error(QCoreApplication::translate("Localizable", "No microphone found."), QStringLiteral("no input device"));
    if (m_capture)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("Quillbox audio"));
    m_capture = new Capture(m_device, m_qformat, m_format, m_tapLock, m_tap, m_frames);
    m_capture->moveToThread(m_thread.get());
    // The deferred delete is handled as the thread finishes, so Capture dies on the thread it
    // lives on.
    QObject::connect(m_thread.get(), &QThread::finished, m_capture, &QObject::deleteLater);
    m_thread->start(QThread::TimeCriticalPriority);
    QString error;
    // Blocks until the source has opened or failed, which keeps the reference to `error` valid.
    // The caller must not be on the capture thread, or it would wait for itself.
    QMetaObject::invokeMethod(m_capture, [this, &error] { error = m_capture->start(); }, Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) {
        // Tears the thread down before throwing, so a later start() begins afresh.
        stop();
        throw Error(error, QStringLiteral("the audio source did not start"));
    }
}

void QtAudioInput::stop()
{
    if (!m_thread)
        return;
    // Blocks until the source is gone, while the event loop still runs to do it. A tap must not
    // call stop(), as it runs on the thread being waited for.
    if (m_capture)
        QMetaObject::invokeMethod(m_capture, [c = m_capture] { c->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    // A QThread must have finished before it is destroyed. By then Capture has been deleted as
    // well, so its pointer is only cleared.
    m_thread->wait();
    m_thread.reset();
    m_capture = nullptr;
}

} // namespace qb
