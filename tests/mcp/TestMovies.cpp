/*
 * Turns a list of solid colours into the bytes of a short movie. Each colour is painted into RGBA
 * pictures, scaled to YUV 4:2:0, encoded and muxed into a temporary file, which is read back
 * before its directory goes. A missing encoder or unknown muxer gives no value, so a test can skip
 * that case, while later setup failures are reported as test failures. The colour comparison and
 * the shared colour list let tests say which moment a decoded still came from.
 */
#include "TestMovies.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qb::test {

std::optional<QByteArray> encode(const Movie &m)
{
    av_log_set_level(AV_LOG_ERROR); // the encoders' banners are no test output
    const AVCodec *codec = avcodec_find_encoder_by_name(m.encoder);
    if (!codec)
        return std::nullopt;
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/movie")).toUtf8();
    AVFormatContext *out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, m.muxer, path.constData()) < 0)
        return std::nullopt;
    AVStream *stream = avformat_new_stream(out, nullptr);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    c->width = m.size.width();
    c->height = m.size.height();
    c->time_base = AVRational{1, m.fps};
    c->framerate = AVRational{m.fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = m.fps; // a key frame each second
    c->bit_rate = 400000;
    // Key frames only where asked, not at each change of colour.
    av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
    // Must be set before the encoder opens: it then puts its headers in the extradata, which is
    // copied to the stream's parameters below.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    EXPECT_GE(avcodec_open2(c, codec, nullptr), 0) << m.encoder;
    avcodec_parameters_from_context(stream->codecpar, c);
    stream->time_base = c->time_base;
    if (m.rotation != 0) {
        // A display matrix is nine 32-bit integers, hence 36 bytes.
        auto *matrix = reinterpret_cast<int32_t *>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 36));
        av_display_rotation_set(matrix, m.rotation);
    }
    EXPECT_GE(avio_open(&out->pb, path.constData(), AVIO_FLAG_WRITE), 0);
    AVDictionary *options = nullptr;
    if (m.headerFirst)
        av_dict_set(&options, "movflags", "+faststart", 0);
    EXPECT_GE(avformat_write_header(out, &options), 0);
    av_dict_free(&options);

    AVPacket *packet = av_packet_alloc();
    // One frame sent may give no packet or several, so this empties the encoder until it wants
    // more input or has ended. Writing the header may change the stream's time base, hence the
    // rescaling.
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) >= 0) {
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    SwsContext *sws = sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    AVFrame *frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    av_frame_get_buffer(frame, 0);
    // At 8 frames per second this is 4, so frame 13 takes colour 13 / 4 = 3. A rate below 2 would
    // give no frames.
    const int perColour = m.fps / 2;
    for (int i = 0; i < m.colours.size() * perColour; ++i) {
        QImage picture(m.size, QImage::Format_RGBA8888);
        picture.fill(m.colours[i / perColour]);
        // The top fifth white, to tell which way is up.
        for (int y = 0; y < m.size.height() / 5; ++y)
            for (int x = 0; x < m.size.width(); ++x)
                picture.setPixelColor(x, y, Qt::white);
        // The encoder may still hold the last picture's buffer; this gives the frame its own
        // before it is overwritten.
        av_frame_make_writable(frame);
        const uint8_t *from[4] = {picture.constBits(), nullptr, nullptr, nullptr};
        const int stride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, from, stride, 0, c->height, frame->data, frame->linesize);
        frame->pts = i;
        avcodec_send_frame(c, frame);
        drain();
    }
    // A null frame starts the flush; frames held back for reordering come out before the trailer
    // is written.
    avcodec_send_frame(c, nullptr);
    drain();
    av_write_trailer(out);
    avio_closep(&out->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(sws);
    avcodec_free_context(&c);
    avformat_free_context(out);
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

bool near(const QColor &seen, const QColor &wanted)
{
    return std::abs(seen.red() - wanted.red()) < 50 && std::abs(seen.green() - wanted.green()) < 50
        && std::abs(seen.blue() - wanted.blue()) < 50;
}

const QList<QColor> &middleGreen()
{
    // Six half seconds make 3 s, so the middle, 1.5 s, is where green starts.
    static const QList<QColor> colours{Qt::red, Qt::red, Qt::yellow, Qt::green, Qt::blue, Qt::blue};
    return colours;
}

} // namespace qb::test
