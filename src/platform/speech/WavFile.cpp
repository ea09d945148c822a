/*
 * Converts between WAVE bytes and sample data. parse() walks the chunks after the 12-byte header,
 * collects the format and the samples, and checks them only at the end, so their order doesn't
 * matter. read() loads a path and passes its bytes to parse(), and encode16() writes a
 * single-channel 16-bit file with a fixed 44-byte header.
 */
#include "platform/speech/WavFile.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace qb {

namespace {

// Works at any alignment, but the caller must have checked that the bytes exist.
quint32 u32(const char *p) { return qFromLittleEndian<quint32>(p); }
quint16 u16(const char *p) { return qFromLittleEndian<quint16>(p); }

} // namespace

std::optional<WavFile> WavFile::parse(const QByteArray &bytes)
{
    // The length stored at offset 4 is not consulted; the real byte count decides.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    const char *p = bytes.constData();
    qsizetype at = 12;
    std::optional<quint16> tag, channels, bits;
    std::optional<quint32> rate;
    std::optional<QByteArray> samples;
    // Fewer than 8 bytes can't hold a chunk header, so such a tail is ignored.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        quint32 size = u32(p + at + 4);
        const qsizetype body = at + 8;
        // A streaming writer (espeak-ng to a pipe) leaves the data size open.
        if (id == "data" && (size == 0xFFFFFFFFu || body + qsizetype(size) > bytes.size()))
            size = quint32(bytes.size() - body);
        // Only a data chunk may be cut short; any other one running past the end rejects the file.
        if (body + qsizetype(size) > bytes.size())
            return std::nullopt;
        if (id == "fmt ") {
            // The fields read below reach up to byte 15 of the chunk.
            if (size < 16)
                return std::nullopt;
            tag = u16(p + body);
            channels = u16(p + body + 2);
            rate = u32(p + body + 4);
            bits = u16(p + body + 14);
            if (*tag == 0xFFFE && size >= 26)   // extensible: the sub-format's first two bytes
                tag = u16(p + body + 24);
        } else if (id == "data") {
            samples = bytes.mid(body, size);
        }
        // Chunks are padded to even length: one of 5 bytes moves on by 6.
        at = body + size + (size & 1);
    }
    if (!tag || !samples || !channels || *channels == 0 || !rate || *rate == 0)
        return std::nullopt;
    WavFile wav;
    wav.format.sampleRate = *rate;
    wav.format.channels = *channels;
    wav.format.interleaved = true;
    // Tag 1 is integer PCM and tag 3 is floating point.
    if (*tag == 1 && *bits == 16) {
        wav.format.sample = AudioFormat::Sample::int16;
        wav.data = *samples;
    } else if (*tag == 1 && *bits == 32) {
        wav.format.sample = AudioFormat::Sample::int32;
        wav.data = *samples;
    } else if (*tag == 3 && *bits == 32) {
        wav.format.sample = AudioFormat::Sample::float32;
        wav.data = *samples;
    } else if (*tag == 1 && *bits == 8) {
        // 8-bit samples are unsigned around 128: 128 becomes 0, 255 becomes 32512 and 0 becomes
        // -32768.
        wav.format.sample = AudioFormat::Sample::int16;
        wav.data.resize(samples->size() * 2);
        for (qsizetype i = 0; i < samples->size(); ++i)
            qToLittleEndian<qint16>(qint16((quint8(samples->at(i)) - 128) << 8), wav.data.data() + 2 * i);
    } else {
        return std::nullopt;
    }
    const int frameBytes = wav.format.channels * wav.format.bytesPerSample();
    // A partial last frame is cut off: 10 bytes of 16-bit stereo give 2 frames and keep 8 bytes.
    wav.frames = int(wav.data.size() / frameBytes);
    wav.data.truncate(qsizetype(wav.frames) * frameBytes);
    return wav;
}

std::optional<WavFile> WavFile::read(const QString &path)
{
    QFile f(path);
    // A file that can't be opened gives the same empty result as one that can't be parsed.
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(f.readAll());
}

QByteArray WavFile::encode16(const std::vector<float> &samples, int sampleRate)
{
    QByteArray out(44 + qsizetype(samples.size()) * 2, '\0');
    char *p = out.data();
    std::memcpy(p, "RIFF", 4);
    // Excludes the first 8 bytes: two samples make 48 bytes, so 40 here and 4 as the data size.
    qToLittleEndian<quint32>(quint32(out.size() - 8), p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint32>(quint32(sampleRate), p + 24);
    // Bytes per second, then bytes per frame: one channel of 2 bytes.
    qToLittleEndian<quint32>(quint32(sampleRate * 2), p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(samples.size() * 2), p + 40);
    // Scaling by 32767 keeps 1.0 within 16 bits, and -1.0 becomes -32767.
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767)), p + 44 + 2 * i);
    return out;
}

} // namespace qb
