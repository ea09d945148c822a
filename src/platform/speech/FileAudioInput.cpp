/*
 * Plays a loaded WAVE file into the installed tap from its own thread. start() launches run(),
 * which loops over cutting a buffer, calling the tap, counting the frames and waiting. The tap and
 * buffer size are shared under m_lock, so they can change while the loop runs. stop() clears
 * m_running and joins, so no tap call is in progress once it returns.
 */
#include "platform/speech/FileAudioInput.h"

#include <chrono>

namespace qb {

FileAudioInput::FileAudioInput(WavFile file, double pace) : m_file(std::move(file)), m_pace(pace) {}

FileAudioInput::~FileAudioInput()
{
    stop();
}

void FileAudioInput::installTap(int frames, Tap tap)
{
    QMutexLocker l(&m_lock);
    m_frames = std::max(frames, 1);
    m_tap = std::move(tap);
}

void FileAudioInput::removeTap()
{
    QMutexLocker l(&m_lock);
    m_tap = {};
}

void FileAudioInput::start()
{
    // The exchange makes a second start() do nothing while running. After a stop(), playback
    // begins again at frame 0, because the position is local to run().
    if (m_running.exchange(true))
        return;
    m_thread = std::thread([this] { run(); });
}

void FileAudioInput::stop()
{
    // The flag must fall before the join, or run() would never leave its loop. Don't call this
    // from the tap or `onEnded`: a thread can't join itself.
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
}

void FileAudioInput::run()
{
    using namespace std::chrono;
    const int frameBytes = m_file.format.channels * m_file.format.bytesPerSample();
    const auto began = steady_clock::now();
    qint64 at = 0;
    bool ended = false;
    while (m_running.load()) {
        Tap tap;
        int frames;
        {
            // The tap is copied and then called without the lock, so it may itself call
            // installTap() or removeTap(). A copy already taken can still run once after
            // removeTap().
            QMutexLocker l(&m_lock);
            tap = m_tap;
            frames = m_frames;
        }
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = m_file.format;
        // With 2500 frames and a buffer size of 1024, the buffers hold 1024, 1024 and 452 frames,
        // then 1024 of silence each.
        const qint64 left = m_file.frames - at;
        if (left > 0) {
            buffer->frameLength = int(std::min<qint64>(frames, left));
            buffer->bytes = m_file.data.mid(at * frameBytes, qsizetype(buffer->frameLength) * frameBytes);
        } else {
            buffer->frameLength = frames;
            buffer->bytes = QByteArray(qsizetype(frames) * frameBytes, '\0');
        }
        at += buffer->frameLength;
        if (tap)
            tap(buffer);
        // Silence after the file counts too.
        m_delivered.fetch_add(buffer->frameLength);
        if (!ended && at >= m_file.frames) {
            ended = true;
            if (onEnded)
                onEnded();
        }
        if (m_pace > 0) {
            // Due times are reckoned from the start, so tap delays don't add up: 16000 frames at
            // 16000 Hz and pace 2 are due after 0.5 s.
            const auto due = began + duration_cast<steady_clock::duration>(duration<double>(at / m_file.format.sampleRate / m_pace));
            std::this_thread::sleep_until(due);
        } else if (ended) {
            // Silence after the file: no faster than a real room, so the
            // recognisers are not flooded.
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
}

} // namespace qb
