/*
 * Decodes the files a movie writer produced so tests can check them. read_webp_movie passes an
 * animated WebP through libwebp's animation decoder and returns opaque RGB canvases, each frame's
 * end time and the loop count. read_video_facts asks libavformat for the best video stream's
 * codec, pixel format, size, duration and packet count, then scans the raw bytes to see whether
 * the moov box comes before the mdat box. The two functions share no state and can be called in
 * any order.
 */
#pragma once
// Reads back what the movie writer wrote, through the same libraries a
// player uses: libwebp's animation decoder and libavformat. For tests.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}
#include <webp/demux.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/image.hpp"

namespace kesp::testing {

struct webp_movie {
    std::vector<rgb_image> frames;
    std::vector<int> timestamps;  // end of each frame, milliseconds
    // The file's own count replaces this default. In WebP a count of 0 means loop forever.
    std::uint32_t loop_count = 1;
};

// Every frame as the decoder composes it (alpha dropped; ours is opaque).
inline webp_movie read_webp_movie(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file is held in memory. data only points into bytes, so bytes must outlive the
    // decoder, which is deleted before the function returns.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // RGBA output gives four bytes per canvas pixel, and the copy below depends on that stride.
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) throw std::runtime_error("not an animated WebP: " + path);
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    webp_movie movie;
    movie.loop_count = info.loop_count;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* rgba = nullptr;
        int timestamp = 0;
        // A decode failure ends the loop and returns the frames read so far instead of throwing.
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) break;
        rgb_image frame{info.canvas_width, info.canvas_height, {}};
        frame.pixels.reserve(std::size_t(info.canvas_width) * info.canvas_height * 3);
        // Keeps the first three of every four bytes and drops alpha. The rgba buffer belongs to
        // the decoder and is replaced on the next call, so it is copied here. For example, a 2x1
        // canvas gives 8 bytes in and 6 out.
        for (std::size_t i = 0; i < std::size_t(info.canvas_width) * info.canvas_height; ++i)
            frame.pixels.insert(frame.pixels.end(), rgba + 4 * i, rgba + 4 * i + 3);
        movie.frames.push_back(std::move(frame));
        movie.timestamps.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return movie;
}

struct video_facts {
    std::string codec;         // "h264"
    std::string pixel_format;  // "yuv420p"
    int width = 0;
    int height = 0;
    int frames = 0;  // packets of the video stream, each one frame
    double seconds = 0;
    bool index_first = false;  // the moov box before the mdat box (plays while it loads)
};

inline video_facts read_video_facts(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("libavformat cannot open " + path);
    video_facts facts;
    // When no stream information or no video stream is found, the facts keep their defaults. The
    // file is still closed and the box order is still checked.
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVCodecParameters* p = format->streams[index]->codecpar;
            facts.codec = avcodec_get_name(p->codec_id);
            const char* pixel_format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
            // av_get_pix_fmt_name returns null for a format it does not know, and that becomes an
            // empty string.
            facts.pixel_format = pixel_format ? pixel_format : "";
            facts.width = p->width;
            facts.height = p->height;
            // duration counts AV_TIME_BASE units per second, so 2,500,000 gives 2.5 seconds.
            facts.seconds = format->duration / double(AV_TIME_BASE);
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                // Packets of other streams, such as audio, are read and dropped.
                if (packet->stream_index == index) ++facts.frames;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&format);
    std::ifstream in(path, std::ios::binary);
    const std::string head{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // find returns npos when a name is absent. So a file with moov but no mdat counts as index
    // first, and a file lacking moov never does.
    facts.index_first = head.find("moov") < head.find("mdat");
    return facts;
}

}  // namespace kesp::testing
