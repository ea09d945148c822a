/*
 * Takes a single still out of a movie held in a byte array, together with the name of its
 * container and its length in seconds. `look` drives it all: FFmpeg reads the bytes through two
 * callbacks over a `Memory` cursor, the demuxer finds the video stream, and a decoder runs from
 * the key frame before the middle until it reaches the wanted time. `picture` then scales that
 * frame and turns it upright. The limits are applied to the declared size, to the packets and
 * frames read and to each decoded frame. FFmpeg's objects sit in unique pointers whose deleters
 * call the matching free function, so an early return releases what was made so far.
 */
#include "mcp/MCPVideo.h"

#include <QTransform>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace qb::MCPVideo {

namespace {

// The containers mail carries movies in. Playlists, image sequences and
// concatenation lists stay out: they name other files to open.
constexpr const char *containers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,flv,ogg,asf";

// A read cursor over bytes it does not own. Both callbacks keep `at` between 0 and `size`, which
// the copy in `readMemory` relies on.
struct Memory {
    const uint8_t *data;
    int64_t size;
    int64_t at = 0;
};

// Hands over what is left, up to `wanted`. With 100000 bytes and reads of 65536, the first call
// copies 65536, the second 34464 and the third reports the end. FFmpeg expects AVERROR_EOF there,
// not 0.
int readMemory(void *opaque, uint8_t *buffer, int wanted)
{
    auto *m = static_cast<Memory *>(opaque);
    const int64_t left = m->size - m->at;
    if (left <= 0 || wanted <= 0)
        return AVERROR_EOF;
    const int n = int(std::min<int64_t>(left, wanted));
    std::memcpy(buffer, m->data + m->at, size_t(n));
    m->at += n;
    return n;
}

int64_t seekMemory(void *opaque, int64_t offset, int whence)
{
    auto *m = static_cast<Memory *>(opaque);
    // FFmpeg may add this flag to any of the modes; left in, it would match no case below.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return m->size;
    int64_t base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = m->at; break;
    case SEEK_END: base = m->size; break;
    default: return AVERROR(EINVAL);
    }
    int64_t target;
    // A target equal to the size is allowed, and the next read then reports the end. With 100
    // bytes, SEEK_END and -10 lands on 90, while SEEK_END and 1 is refused and leaves the cursor
    // where it was.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > m->size)
        return AVERROR(EINVAL);
    m->at = target;
    return target;
}

// A movie held in memory never reaches out to another file or address.
int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

// The buffer is freed through the context, not through the pointer first given to it, because
// FFmpeg may have swapped in another one. Freeing the context does not free the buffer.
struct FreeIO {
    void operator()(AVIOContext *io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CloseInput {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct FreeCodec {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FreePacket {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FreeFrame {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct FreeScaler {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

// The product is taken in 64 bits. By default 8192 x 4050 is exactly the 33177600 pixels allowed
// and passes; 8192 x 4051 does not.
bool fits(int width, int height, const Limits &limits)
{
    return width > 0 && height > 0 && width <= limits.longestSide && height <= limits.longestSide
        && qint64(width) * height <= limits.pixels;
}

// Quarter turns clockwise that show the frame upright.
int quarterTurns(const AVStream *stream, const AVFrame *frame)
{
    const int32_t *matrix = nullptr;
    // A display matrix is nine 32-bit numbers, hence 36 bytes. The frame's own matrix wins over
    // the stream's.
    if (const auto *side = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX); side && side->size >= 36)
        matrix = reinterpret_cast<const int32_t *>(side->data);
    size_t size = 0;
    if (!matrix)
        if (const auto *data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size); data && size >= 36)
            matrix = reinterpret_cast<const int32_t *>(data);
    if (!matrix)
        return 0;
    // FFmpeg gives the angle counterclockwise, so the sign is turned; a matrix without a usable
    // scale gives NaN.
    const double degrees = -av_display_rotation_get(matrix);
    if (!std::isfinite(degrees))
        return 0;
    // Rounds to the nearest quarter and brings negatives into 0 to 3: -90 degrees gives -1, then
    // 3, which is 270 degrees clockwise.
    return int(((std::lround(degrees / 90.0) % 4) + 4) % 4);
}

// The decoded frame as an RGB picture with square pixels, at most
// `limits.stillSide` on its longer side, turned upright.
QImage picture(const AVStream *stream, const AVFrame *frame, const Limits &limits)
{
    const auto format = AVPixelFormat(frame->format);
    if (!av_pix_fmt_desc_get(format) || !fits(frame->width, frame->height, limits))
        return {};
    AVRational aspect = frame->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = stream->sample_aspect_ratio;
    // Only the width is stretched for pixels that are not square: 720 x 576 with an aspect of
    // 16:15 is shown 768 wide. The clamp keeps an extreme ratio from blowing up or flattening the
    // picture.
    double shownWidth = frame->width;
    if (aspect.num > 0 && aspect.den > 0)
        shownWidth *= std::clamp(av_q2d(aspect), 0.25, 4.0);
    // Capped at 1, so a small frame is not enlarged. 1920 x 1080 with a limit of 1600 becomes 1600
    // x 900. A very thin side may round to 0, which the lower bound of 1 below catches.
    const double scale = std::min(1.0, limits.stillSide / std::max(shownWidth, double(frame->height)));
    const int width = std::max(1, int(std::lround(shownWidth * scale)));
    const int height = std::max(1, int(std::lround(frame->height * scale)));

    std::unique_ptr<SwsContext, FreeScaler> scaler(sws_getContext(frame->width, frame->height, format, width, height,
                                                                   AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    uint8_t *target[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target, stride) != height)
        return {};
    // Turning after scaling keeps the size limit, since a quarter turn merely swaps the sides.
    if (const int turns = quarterTurns(stream, frame))
        image = image.transformed(QTransform().rotate(90.0 * turns));
    return image;
}

void quietLibrary()
{
    // Hostile movies make the decoders complain on every packet; the
    // server's standard error is the agent's log, not a place for that.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace

// Fills the result as it goes, and each early return hands back what is known by then: a movie
// whose video has no decoder here can still give its container and length.
Look look(const QByteArray &bytes, const Limits &limits)
{
    Look out;
    if (bytes.isEmpty())
        return out;
    quietLibrary();

    // FFmpeg reads straight from `bytes` through this cursor. It is declared before the contexts
    // that point to it, so it is destroyed after them.
    Memory memory{reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size()};
    constexpr int bufferSize = 64 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    if (!buffer)
        return out;
    std::unique_ptr<AVIOContext, FreeIO> io(
        avio_alloc_context(buffer, bufferSize, 0, &memory, readMemory, nullptr, seekMemory));
    if (!io) {
        // Until the context exists nothing else owns the buffer.
        av_free(buffer);
        return out;
    }

    AVFormatContext *opening = avformat_alloc_context();
    if (!opening)
        return out;
    // With the custom flag, closing the input leaves `pb` alone, and `FreeIO` releases it
    // afterwards.
    opening->pb = io.get();
    opening->flags |= AVFMT_FLAG_CUSTOM_IO;
    opening->io_open = refuseOpen;
    // The context frees this string with itself, so it needs a copy from FFmpeg's own allocator.
    opening->format_whitelist = av_strdup(containers);
    opening->max_streams = 64;
    // Frees the context itself when it fails.
    if (avformat_open_input(&opening, nullptr, nullptr, nullptr) < 0)
        return out;
    std::unique_ptr<AVFormatContext, CloseInput> input(opening);
    out.container = QString::fromLatin1(input->iformat->name);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return out;

    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVStream *stream = index >= 0 ? input->streams[index] : nullptr;

    // The container's length is in microseconds, so 12500000 is 12.5 seconds. The stream's length
    // counts in its time base: 1125000 ticks of 1/90000 give the same.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        out.seconds = double(input->duration) / AV_TIME_BASE;
    else if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.num > 0
             && stream->time_base.den > 0)
        out.seconds = double(stream->duration) * av_q2d(stream->time_base);
    // A header may claim any length; more than a lifetime is no length at all.
    if (out.seconds && !(std::isfinite(*out.seconds) && *out.seconds < 2e9))
        out.seconds.reset();

    if (!stream || !decoder)
        return out;
    const AVCodecParameters *parameters = stream->codecpar;
    // Sizes the container does not know are checked on the decoded frame.
    if ((parameters->width || parameters->height) && !fits(parameters->width, parameters->height, limits))
        return out;

    std::unique_ptr<AVCodecContext, FreeCodec> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0)
        return out;
    codec->thread_count = 1;
    // Lets the decoder itself refuse a larger picture, also when the size changes in the middle of
    // the stream.
    codec->max_pixels = limits.pixels;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return out;

    // The frame at half the length, in the stream's own time.
    int64_t wanted = AV_NOPTS_VALUE;
    if (out.seconds && stream->time_base.num > 0 && stream->time_base.den > 0) {
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        // Seconds become ticks here: half of 12.5 seconds at 1/90000 is 562500. The start is added
        // because a stream need not begin at 0. Both parts stay under 1e18, so the conversion and
        // the sum fit 64 bits.
        const double half = *out.seconds / 2.0 / av_q2d(stream->time_base);
        // Lands on the key frame at or before it; a movie that cannot seek is read from where it is.
        if (std::isfinite(half) && half < 1e18 && std::abs(double(start)) < 1e18) {
            wanted = start + int64_t(half);
            av_seek_frame(input.get(), index, wanted, AVSEEK_FLAG_BACKWARD);
        }
    }

    std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc()), chosen(av_frame_alloc());
    if (!packet || !frame || !chosen)
        return out;
    bool have = false, done = false, draining = false;
    int packets = 0, frames = 0;
    while (!done) {
        if (!draining) {
            // Packets of other streams count towards the limit too. Once it is reached or reading
            // ends, the null packet makes the decoder give out the frames it still holds.
            if (packets >= limits.packets || av_read_frame(input.get(), packet.get()) < 0) {
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
            } else {
                ++packets;
                // A damaged packet is skipped; the decoder recovers at the next key frame.
                if (packet->stream_index == index)
                    avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        int got;
        while ((got = avcodec_receive_frame(codec.get(), frame.get())) >= 0) {
            ++frames;
            if (!fits(frame->width, frame->height, limits))
                return out;
            // Keeps the newest frame, so a stream that ends before the wanted time still yields
            // its last one. The old reference is dropped first because moving into a frame does
            // not release what it held.
            av_frame_unref(chosen.get());
            av_frame_move_ref(chosen.get(), frame.get());
            have = true;
            const int64_t at = chosen->best_effort_timestamp;
            // Frames between the key frame and the middle are decoded and passed over. From a key
            // frame at 540000 with frames 3000 ticks apart, a wanted 562500 is met by the ninth
            // frame, at 564000. Without times to compare, the first frame is taken.
            if (wanted == AV_NOPTS_VALUE || at == AV_NOPTS_VALUE || at >= wanted || frames >= limits.frames) {
                done = true;
                break;
            }
        }
        // The end of the stream, or a decoder that gave up.
        if (!done && (got != AVERROR(EAGAIN) || draining))
            break;
    }
    if (have)
        out.still = picture(stream, chosen.get(), limits);
    return out;
}

} // namespace qb::MCPVideo
