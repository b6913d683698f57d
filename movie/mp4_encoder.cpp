// H.264 in MP4 through FFmpeg's libraries: libx264 by way of libavcodec,
// 4:2:0 pictures (what browsers and presentation programs play), muxed by
// libavformat into the output's temporary.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "movie/encoders.hpp"

namespace kesp {

namespace {

// FFmpeg's libraries talk on the error stream; kesp says what failed in one
// line of its own, so their last error is kept for that line instead.
std::mutex log_mutex;
// Shared by every encoder and thread under log_mutex: each message of error level or worse
// replaces it, and av_error_text clears it once read, so a stale message is not tacked onto a
// later failure.
std::string last_log_error;

// Lower levels are more severe in FFmpeg, so anything above AV_LOG_ERROR (warnings, information)
// is dropped; the line is formatted into 512 bytes, cut if longer, stripped of its trailing
// newline and blanks, and nothing is printed.
void keep_errors(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int print_prefix = 0;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const std::lock_guard lock(log_mutex);
    last_log_error = text;
}

// The callback is installed once per process and replaces FFmpeg's logging for every user of the
// libraries, not just this encoder.
void quieten_ffmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(keep_errors); });
}

// The error code's text, with what the library said about it last.
std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string reason = text;
    const std::lock_guard lock(log_mutex);
    if (!last_log_error.empty()) reason += " (" + last_log_error + ")";
    last_log_error.clear();
    return reason;
}

struct codec_delete {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct format_delete {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};
// avio_context_free leaves the buffer alone, and libavformat may have swapped it for another, so
// the context's current buffer is freed first.
struct io_delete {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct frame_delete {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct packet_delete {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct scaler_delete {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

class mp4_encoder : public movie_writer::encoder {
public:
    // out is built first, by its initialiser; each later step throws on failure, and the members
    // built so far are freed by their deleters.
    mp4_encoder(const movie_target& target, const movie_settings& settings) : out(target.path) {
        quieten_ffmpeg();
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) throw std::runtime_error("this FFmpeg has no H.264 encoder (libx264)");
        AVFormatContext* raw_format = nullptr;
        check(avformat_alloc_output_context2(&raw_format, nullptr, "mp4", nullptr), "setting up the MP4 muxer");
        format.reset(raw_format);

        context.reset(avcodec_alloc_context3(codec));
        if (!context) throw std::runtime_error("the H.264 encoder is out of memory");
        context->width = static_cast<int>(settings.width);
        context->height = static_cast<int>(settings.height);
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // With a time base of 1/fps a picture's pts is its frame index: at 30 frames a second,
        // frame 45 starts at 1.5 s.
        context->time_base = AVRational{1, static_cast<int>(settings.fps)};
        context->framerate = AVRational{static_cast<int>(settings.fps), 1};
        // A key frame every second or two, for seeking in a long movie.
        context->gop_size = static_cast<int>(settings.fps) * 2;
        // BT.709 in video range, as the scaler below converts and players assume.
        context->color_range = AVCOL_RANGE_MPEG;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        context->colorspace = AVCOL_SPC_BT709;
        // The flag must be set before avcodec_open2 so the encoder puts its stream headers in the
        // context's extradata, which the MP4 muxer stores once.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // preset and crf are libx264's private options, so they go on priv_data, and before
        // opening, since avcodec_open2 applies them.
        if (av_opt_set(context->priv_data, "preset", settings.effort.x264_preset, 0) < 0 ||
            av_opt_set_double(context->priv_data, "crf", settings.effort.x264_crf, 0) < 0)
            throw std::runtime_error("the H.264 encoder does not take its settings");
        // Opening is where libx264 checks the size and settings, hence the size in the message.
        const int opened = avcodec_open2(context.get(), codec, nullptr);
        if (opened < 0)
            throw std::runtime_error("the H.264 encoder refused frames of " + std::to_string(settings.width) + "x" +
                                     std::to_string(settings.height) + " pixels: " + av_error_text(opened));

        AVStream* new_stream = avformat_new_stream(format.get(), nullptr);
        if (!new_stream) throw std::runtime_error("the MP4 muxer is out of memory");
        stream = new_stream;
        // The muxer may replace this time base when it writes the header, which is why
        // write_packets rescales every packet.
        stream->time_base = context->time_base;
        // Copied after opening so the parameters carry the encoder's extradata.
        check(avcodec_parameters_from_context(stream->codecpar, context.get()), "setting up the MP4 stream");

        constexpr int io_buffer_size = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
        if (!buffer) throw std::runtime_error("the MP4 muxer is out of memory");
        // The write flag is 1 and the opaque pointer is this, so write_bytes and seek reach out
        // and io_error; an output that cannot seek gives the muxer no seek callback.
        io.reset(avio_alloc_context(buffer, io_buffer_size, 1, this, nullptr, &write_bytes,
                                    out.seekable() ? &seek : nullptr));
        // Until the context exists nothing owns the buffer, so it is freed here; afterwards
        // io_delete frees it.
        if (!io) {
            av_free(buffer);
            throw std::runtime_error("the MP4 muxer is out of memory");
        }
        format->pb = io.get();
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* options = nullptr;
        if (out.seekable()) {
            // The index goes before the pictures, so a browser plays the movie
            // while it loads; the muxer reads the temporary back for that.
            format->url = av_strdup(out.temporary_path().c_str());
            av_dict_set(&options, "movflags", "+faststart", 0);
        } else {
            // A pipe cannot be gone back over: an index per fragment instead.
            av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
        }
        // The dictionary is freed before the result is checked, so a failed header leaves nothing
        // behind in it.
        const int header = avformat_write_header(format.get(), &options);
        av_dict_free(&options);
        check(header, "writing the MP4 header");

        scaler.reset(sws_getContext(context->width, context->height, AV_PIX_FMT_RGB24, context->width,
                                    context->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                    nullptr, nullptr));
        if (!scaler) throw std::runtime_error("no converter from RGB to 4:2:0 pictures");
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // Full-range RGB in (1) to video-range YUV out (0), BT.709 both ways, with brightness 0
        // and contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(scaler.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

        picture.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        if (!picture || !packet) throw std::runtime_error("the H.264 encoder is out of memory");
        picture->format = context->pix_fmt;
        picture->width = context->width;
        picture->height = context->height;
        check(av_frame_get_buffer(picture.get(), 0), "allocating a picture");
    }

    void add(const rgb_image& frame, std::uint32_t index) override {
        // The encoder may still hold the previous picture's buffers, so the picture is made
        // writable before it is overwritten.
        check(av_frame_make_writable(picture.get()), "allocating a picture");
        const std::uint8_t* source[1] = {frame.pixels.data()};
        // The RGB source is one packed plane of width × 3 bytes a row.
        const int stride[1] = {static_cast<int>(frame.width * 3)};
        sws_scale(scaler.get(), source, stride, 0, context->height, picture->data, picture->linesize);
        picture->pts = index;
        check(avcodec_send_frame(context.get(), picture.get()), "encoding a frame");
        // Packets lag frames, as libx264 holds some back, so whatever is ready is written after
        // each frame.
        write_packets();
    }

    void finish() override {
        // A null frame starts draining: write_packets then writes every held-back packet until
        // AVERROR_EOF. The trailer writes the index, the I/O buffer is flushed and its error
        // checked, and only then is the file committed.
        check(avcodec_send_frame(context.get(), nullptr), "encoding the last frames");
        write_packets();
        check(av_write_trailer(format.get()), "writing the MP4 index");
        avio_flush(io.get());
        check(io->error, "writing the MP4 file");
        out.commit();
    }

private:
    void write_packets() {
        for (;;) {
            const int got = avcodec_receive_packet(context.get(), packet.get());
            // EAGAIN means the encoder wants more frames and AVERROR_EOF that it is drained;
            // either ends this round without error.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            check(got, "encoding a frame");
            // Every frame lasts one tick, the last one too.
            if (packet->duration == 0) packet->duration = 1;
            // Ticks of 1/fps become ticks of the stream's base: were that 1/15360 at 30 frames a
            // second, pts 3 would become 1536.
            av_packet_rescale_ts(packet.get(), context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format.get(), packet.get()), "writing a frame");
        }
    }

    // A failed write says why in the file's words (a full disk, say);
    // anything else in the encoder's.
    void check(int result, const char* step) {
        if (result >= 0) return;
        // A write error, once kept, is what every later failing check throws.
        if (!io_error.empty()) throw std::runtime_error(io_error);
        throw std::runtime_error(std::string("the MP4 encoder failed ") + step + ": " + av_error_text(result));
    }

    // The byte type changed from FFmpeg 6.1 on; deduced from avio_alloc_context.
    template <typename byte>
    static int write_bytes(void* opaque, byte* data, int size) {
        auto* self = static_cast<mp4_encoder*>(opaque);
        try {
            // An exception must not cross FFmpeg's C frames, so a failed append becomes a negative
            // error code; the first failure's message is kept for check.
            self->out.append({data, static_cast<std::size_t>(size)});
            return size;
        } catch (const std::exception& e) {
            // EIO stands in when errno is 0, so the return is still an error.
            const int error = errno != 0 ? errno : EIO;
            if (self->io_error.empty()) self->io_error = e.what();
            return AVERROR(error);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<mp4_encoder*>(opaque);
        whence &= ~AVSEEK_FORCE;
        // The size is found by seeking to the end and back: at byte 4096 of a 10000-byte file it
        // returns 10000 and leaves the position at 4096.
        if (whence == AVSEEK_SIZE) {
            const std::int64_t here = self->out.seek(0, SEEK_CUR);
            const std::int64_t end = self->out.seek(0, SEEK_END);
            if (here < 0 || end < 0 || self->out.seek(here, SEEK_SET) < 0) return AVERROR(errno);
            return end;
        }
        const std::int64_t at = self->out.seek(offset, whence);
        return at < 0 ? AVERROR(errno) : at;
    }

    // Members are destroyed in reverse order, so out, declared first, goes after every FFmpeg
    // object.
    output_file out;
    std::string io_error;
    // Declared in the order they may go: the muxer before its I/O.
    std::unique_ptr<AVIOContext, io_delete> io;
    std::unique_ptr<AVFormatContext, format_delete> format;
    std::unique_ptr<AVCodecContext, codec_delete> context;
    AVStream* stream = nullptr;
    std::unique_ptr<SwsContext, scaler_delete> scaler;
    std::unique_ptr<AVFrame, frame_delete> picture;
    std::unique_ptr<AVPacket, packet_delete> packet;
};

}  // namespace

std::unique_ptr<movie_writer::encoder> make_mp4_encoder(const movie_target& target, const movie_settings& settings) {
    return std::make_unique<mp4_encoder>(target, settings);
}

}  // namespace kesp
