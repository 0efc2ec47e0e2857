/*
 * Encodes pictures with FFmpeg into Matroska, MP4 or yuv4mpeg, and hands out its three operations
 * as a table of function pointers. open_video sets up the muxer, encoder and, where needed, a
 * converter in a video_state kept in writer->state. write_video_frame then brings each picture
 * into the encoder's format, sends it and passes on the packets that are ready. close_video has to
 * follow a successful open, even after a failed write: it drains the encoder, completes the file
 * and frees the state.
 */
#include "pipeline/ffmpeg_video.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// Everything FFmpeg allocates for one writer, owned here and released by free_state. The null
// defaults matter: they let a half-built state be freed at whatever step open_video gives up.
struct video_state {
    AVFormatContext *muxer = nullptr;
    AVCodecContext *encoder = nullptr;
    // Belongs to the muxer and is freed with it, so free_state does not free it separately.
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr; // in the encoder's pixel format
    AVPacket *packet = nullptr;
    SwsContext *convert = nullptr; // when that is not the frames' own
    AVPixelFormat input_format = AV_PIX_FMT_NONE;
    video_format format;
};

namespace {

// FFV1's slices are coded side by side, one a thread; 24 is one of the grids it offers, and the
// per-slice checksums let a damaged archive tell which slice is bad.
constexpr const char *ffv1_slices = "24";
constexpr unsigned most_encoder_threads = 16;
// H.264 for players: visually lossless at a moderate size.
constexpr const char *h264_quality = "18";

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}

AVPixelFormat av_pixels(video_pixels pixels) {
    switch (pixels) {
    case video_pixels::grey8: return AV_PIX_FMT_GRAY8;
    // A format named by the 32-bit word, 0x00RRGGBB, whatever the machine's byte order.
    case video_pixels::xrgb32: return AV_PIX_FMT_0RGB32;
    }
    return AV_PIX_FMT_NONE;
}

void free_state(video_state *s) {
    if (!s)
        return;
    // The file is reached through the muxer, so it is closed before the muxer is freed.
    // avio_closep leaves a null pointer, so coming here after close_video has closed the file does
    // no harm.
    if (s->muxer && !(s->muxer->oformat->flags & AVFMT_NOFILE))
        avio_closep(&s->muxer->pb);
    avformat_free_context(s->muxer);
    avcodec_free_context(&s->encoder);
    av_frame_free(&s->frame);
    av_packet_free(&s->packet);
    sws_freeContext(s->convert);
    delete s;
}

// FFmpeg's codes for errors are negative; callers pass 0 when there is no code to explain. The
// result is false in every case, so it can be returned directly.
bool fail(const video_writer &writer, const std::string &what, int code, std::string *error) {
    *error = writer.name + ": " + what + (code < 0 ? " (" + av_text(code) + ")" : "");
    return false;
}

// Hands what the encoder has ready to the muxer.
bool write_packets(video_writer *writer, std::string *error) {
    video_state *s = writer->state;
    for (;;) {
        int r = avcodec_receive_packet(s->encoder, s->packet);
        // Neither is an error: EAGAIN means that the encoder wants another frame first, EOF that a
        // flush has given up its last packet.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return fail(*writer, "the encoder failed", r, error);
        // The encoder counts in frame periods, while the muxer may have picked another unit when
        // the header was written. At 30000/1001 frames a second, frame 30 is at 1.001 s, which is
        // 1001 in a stream counted in milliseconds.
        av_packet_rescale_ts(s->packet, s->encoder->time_base, s->stream->time_base);
        s->packet->stream_index = s->stream->index;
        // This takes over the packet's data and leaves the packet blank, also on failure, so it is
        // used again without being unreferenced.
        r = av_interleaved_write_frame(s->muxer, s->packet);
        if (r < 0)
            return fail(*writer, "cannot be written", r, error);
    }
}

const AVCodec *h264_encoder() {
    if (const AVCodec *x264 = avcodec_find_encoder_by_name("libx264"))
        return x264;
    return avcodec_find_encoder(AV_CODEC_ID_H264);
}

} // namespace

namespace {

bool open_video(const std::string &url, const std::string &name, video_container container,
                const video_format &format, video_writer *writer, std::string *error) {
    *writer = video_writer();
    writer->name = name;
    // The encoders' own reports are not the program's: only their errors.
    av_log_set_level(AV_LOG_ERROR);
    video_state *s = new video_state;
    s->format = format;
    s->input_format = av_pixels(format.pixels);
    writer->state = s;
    // Frees whatever exists so far and clears writer->state, so that close_video after a failed
    // open has nothing to do. The captured s must not be used afterwards.
    auto give_up = [&](const std::string &what, int code) {
        fail(*writer, what, code, error);
        free_state(s);
        writer->state = nullptr;
        return false;
    };

    const char *muxer_name = container == video_container::matroska_ffv1 ? "matroska"
                             : container == video_container::mp4_h264    ? "mp4"
                                                                         : "yuv4mpegpipe";
    int r = avformat_alloc_output_context2(&s->muxer, nullptr, muxer_name, nullptr);
    if (r < 0 || !s->muxer)
        return give_up(std::string("FFmpeg has no ") + muxer_name + " muxer", r);

    const AVCodec *codec = nullptr;
    // Colour is kept whole where the container allows it, chroma at every pixel.
    AVPixelFormat coded =
        s->input_format == AV_PIX_FMT_GRAY8 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_YUV444P;
    switch (container) {
    case video_container::matroska_ffv1:
        codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        break;
    case video_container::mp4_h264:
        codec = h264_encoder();
        coded = AV_PIX_FMT_YUV420P; // what every player decodes
        break;
    case video_container::yuv4mpeg:
        // This encoder compresses nothing: it wraps each frame in a packet, which is the form the
        // yuv4mpeg muxer takes.
        codec = avcodec_find_encoder(AV_CODEC_ID_WRAPPED_AVFRAME);
        break;
    }
    if (!codec)
        return give_up(container == video_container::mp4_h264
                           ? "this FFmpeg has no H.264 encoder: write .mkv (FFV1) instead"
                           : "this FFmpeg lacks the encoder the output needs",
                       0);

    s->encoder = avcodec_alloc_context3(codec);
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->encoder || !s->packet || !s->frame)
        return give_up("no memory for the encoder", AVERROR(ENOMEM));
    AVCodecContext *e = s->encoder;
    e->width = format.width;
    e->height = format.height;
    e->pix_fmt = coded;
    // One tick is one frame, the inverse of the rate: 30000/1001 frames a second gives 1001/30000
    // s. That is why a plain frame count serves as the time stamp.
    e->time_base = AVRational{format.rate_den, format.rate_num};
    e->framerate = AVRational{format.rate_num, format.rate_den};
    av_reduce(&e->sample_aspect_ratio.num, &e->sample_aspect_ratio.den, format.aspect_num,
              format.aspect_den, INT32_MAX);
    e->field_order = !format.interlaced         ? AV_FIELD_PROGRESSIVE
                     : format.top_field_first ? AV_FIELD_TT
                                              : AV_FIELD_BB;
    // Must agree with the conversion set up below: grey is passed on with its full 0 to 255, while
    // YUV is brought into the narrower video range.
    e->color_range = coded == AV_PIX_FMT_GRAY8 ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // Such containers keep the codec's headers once for the whole stream instead of in the
    // packets. The encoder has to know before it is opened.
    if (s->muxer->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *options = nullptr;
    if (container == video_container::matroska_ffv1) {
        // hardware_concurrency may return 0 when it cannot tell, which becomes 1; 64 becomes 16.
        e->thread_count = static_cast<int>(
            std::clamp(std::thread::hardware_concurrency(), 1u, most_encoder_threads));
        e->thread_type = FF_THREAD_SLICE;
        // Slices and their checksums belong to version 3 of FFV1, so the level goes with the two
        // options after it.
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slices", ffv1_slices, 0);
        av_dict_set(&options, "slicecrc", "1", 0);
    } else if (container == video_container::mp4_h264) {
        e->thread_count = 0; // as many as the encoder finds useful
        if (format.interlaced)
            e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        av_dict_set(&options, "crf", h264_quality, 0);
    }
    r = avcodec_open2(e, codec, &options);
    // avcodec_open2 takes out the options it used and leaves the rest in the dictionary, which is
    // freed here whether or not the encoder opened.
    av_dict_free(&options);
    if (r < 0)
        return give_up(std::string("the ") + codec->name + " encoder refused " +
                           std::to_string(format.width) + "x" + std::to_string(format.height) +
                           " frames",
                       r);

    s->stream = avformat_new_stream(s->muxer, nullptr);
    if (!s->stream)
        return give_up("no memory for the stream", AVERROR(ENOMEM));
    // Copied after the encoder is opened, because its headers are not made until then.
    r = avcodec_parameters_from_context(s->stream->codecpar, e);
    if (r < 0)
        return give_up("the stream cannot be described", r);
    // A wish, not a setting: avformat_write_header may change it, so write_packets reads the
    // stream's time base afresh for each packet.
    s->stream->time_base = e->time_base;
    s->stream->avg_frame_rate = e->framerate;
    s->stream->r_frame_rate = e->framerate;
    s->stream->sample_aspect_ratio = e->sample_aspect_ratio;

    // Left until the encoder has accepted the format, so that a refusal comes before the output is
    // touched. Muxers with AVFMT_NOFILE do without this file.
    if (!(s->muxer->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&s->muxer->pb, url.c_str(), AVIO_FLAG_WRITE);
        if (r < 0)
            return give_up("cannot be written", r);
    }
    r = avformat_write_header(s->muxer, nullptr);
    if (r < 0)
        return give_up("cannot be written", r);

    s->frame->format = coded;
    s->frame->width = format.width;
    s->frame->height = format.height;
    // The buffer's size follows from the format, width and height, so those are set first.
    r = av_frame_get_buffer(s->frame, 0);
    if (r < 0)
        return give_up("no memory for a frame", r);
    // Grey needs no conversion for FFV1 or yuv4mpeg, but does for MP4, which is coded as YUV
    // 4:2:0; coloured frames are converted for all three.
    if (coded != s->input_format) {
        s->convert = sws_getContext(format.width, format.height, s->input_format, format.width,
                                    format.height, coded, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!s->convert)
            return give_up("the frames cannot be converted for the encoder", 0);
        // Grey or R'G'B' as the picture has it, 0 to 255, into video's 16 to 235 by SMPTE 170M's
        // matrix.
        const int *bt601 = sws_getCoefficients(SWS_CS_SMPTE170M);
        // The 1 and 0 are full range in and video range out: grey 128 becomes 16 + 128 * 219 /
        // 255, about 126. Brightness is unchanged at 0, and 1 << 16 is a contrast and saturation
        // of 1.
        sws_setColorspaceDetails(s->convert, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool write_video_frame(video_writer *writer, const uint8_t *const planes[], const int strides[],
                       std::string *error) {
    video_state *s = writer->state;
    // The encoder may still hold the buffers of an earlier frame. In that case this gives the
    // frame new ones; writing into the old would change a picture not yet coded.
    int r = av_frame_make_writable(s->frame);
    if (r < 0)
        return fail(*writer, "no memory for a frame", r, error);
    if (s->convert)
        sws_scale(s->convert, planes, strides, 0, s->format.height, s->frame->data,
                  s->frame->linesize);
    else
        av_image_copy(s->frame->data, s->frame->linesize, const_cast<const uint8_t **>(planes),
                      strides, s->input_format, s->format.width, s->format.height);
    s->frame->pts = writer->frames;
    s->frame->interlaced_frame = s->format.interlaced;
    s->frame->top_field_first = s->format.top_field_first;
    // An encoder with undelivered packets may refuse input, so write_packets empties it after each
    // frame. The count goes up once the frame is accepted, which keeps the time stamps
    // consecutive.
    r = avcodec_send_frame(s->encoder, s->frame);
    if (r < 0)
        return fail(*writer, "the encoder refused a frame", r, error);
    ++writer->frames;
    return write_packets(writer, error);
}

bool close_video(video_writer *writer, std::string *error) {
    video_state *s = writer->state;
    // True after a failed open or an earlier close, since both leave the state null.
    if (!s)
        return true;
    bool ok = true;
    // A null frame starts the flush: the encoder then releases the frames it was holding back, and
    // write_packets runs until EOF.
    const int r = avcodec_send_frame(s->encoder, nullptr);
    if (r < 0)
        ok = fail(*writer, "the encoder cannot be flushed", r, error);
    if (ok)
        ok = write_packets(writer, error);
    if (ok) {
        // Comes after the last packet, because it completes what depends on them all, such as the
        // index of an MP4. It is skipped once something has failed.
        const int t = av_write_trailer(s->muxer);
        if (t < 0)
            ok = fail(*writer, "cannot be completed", t, error);
    }
    // Closed here and not left to free_state, which drops the result: buffered bytes may fail to
    // be written at this point. An earlier error keeps its message.
    if (s->muxer->pb && !(s->muxer->oformat->flags & AVFMT_NOFILE)) {
        const int c = avio_closep(&s->muxer->pb);
        if (ok && c < 0)
            ok = fail(*writer, "cannot be written", c, error);
    }
    free_state(s);
    writer->state = nullptr;
    return ok;
}

} // namespace

// C linkage gives the function a plain, unmangled name. The table is static, so the pointer stays
// valid after the call and the caller frees nothing.
extern "C" const ffmpeg_video_calls *ntscope_ffmpeg_video_calls() {
    static const ffmpeg_video_calls calls = {open_video, write_video_frame, close_video};
    return &calls;
}
