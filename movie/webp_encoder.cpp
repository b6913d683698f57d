// Animated lossless WebP through libwebp's animation encoder.

#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "movie/encoders.hpp"

namespace kesp {

namespace {

// Lets std::unique_ptr release the animation encoder through libwebp's own delete function,
// because the encoder is not made with new.
struct anim_encoder_delete {
    void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
};

// Feeds frames, one by one and in order, into a single libwebp animation encoder. The file is
// assembled and written only in finish, which must come once, after the last add.
class webp_encoder : public movie_writer::encoder {
public:
    webp_encoder(const movie_target& target, const movie_settings& settings)
        : out(target.path), fps(settings.fps), frames(settings.frames) {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("this libwebp does not match its headers");
        options.anim_params.loop_count = 0;  // a turntable turns for ever
        // No key frames beyond the first: each frame stores only the
        // rectangle that changed. Neither mixing lossy frames in nor trying
        // harder for size.
        options.kmax = 0;
        options.allow_mixed = 0;
        options.minimize_size = 0;
        // The encoder's size is fixed here, and every frame passed to add is given to libwebp at
        // its own width and height.
        encoder.reset(WebPAnimEncoderNew(static_cast<int>(settings.width), static_cast<int>(settings.height),
                                         &options));
        if (!encoder)
            throw std::runtime_error("the WebP encoder refused frames of " + std::to_string(settings.width) + "x" +
                                     std::to_string(settings.height) + " pixels");
        // One config serves every frame. Lossless with exact leaves pixel values unaltered, so
        // effort.webp_method and webp_quality only trade encoding time against file size.
        // WebPValidateConfig refuses values outside libwebp's ranges.
        if (!WebPConfigInit(&config)) throw std::runtime_error("this libwebp does not match its headers");
        config.lossless = 1;
        config.exact = 1;
        config.method = settings.effort.webp_method;
        config.quality = settings.effort.webp_quality;
        if (!WebPValidateConfig(&config)) throw std::runtime_error("the WebP encoder refused its settings");
    }

    void add(const rgb_image& frame, std::uint32_t index) override {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) throw std::runtime_error("this libwebp does not match its headers");
        picture.use_argb = 1;
        picture.width = static_cast<int>(frame.width);
        picture.height = static_cast<int>(frame.height);
        // Frees the pixel buffer that the import allocates on every way out of add, the throws
        // below included.
        const std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> held(&picture, WebPPictureFree);
        // The stride is width * 3, so rows are tightly packed 8-bit RGB triples with no padding.
        if (!WebPPictureImportRGB(&picture, frame.pixels.data(), static_cast<int>(frame.width * 3)))
            throw std::runtime_error("the WebP encoder is out of memory");
        if (!WebPAnimEncoderAdd(encoder.get(), &picture, timestamp(index), &config)) fail();
    }

    void finish() override {
        // The null frame at timestamp(frames) gives the last frame its duration: 36 frames at 24
        // fps end at 1500 ms.
        if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp(frames), nullptr)) fail();
        WebPData data;
        WebPDataInit(&data);
        const std::unique_ptr<WebPData, void (*)(WebPData*)> held(&data, WebPDataClear);
        if (!WebPAnimEncoderAssemble(encoder.get(), &data)) fail();
        // The whole assembled movie is appended in one piece, and only then committed.
        out.append({data.bytes, data.size});
        out.commit();
    }

private:
    // Milliseconds from the start, rounded, so that the durations average
    // to the frame rate.
    int timestamp(std::uint32_t index) const {
        // Each timestamp is rounded from the exact start time instead of adding a rounded
        // duration, so errors never accumulate. At 30 fps: index 1 → 33.3 → 33, index 2 → 66.7 →
        // 67, index 3 → 100, giving durations 33, 34, 33.
        return static_cast<int>(std::lround(1000.0 * index / fps));
    }
    [[noreturn]] void fail() {
        // The reason text belongs to the encoder, so it is copied into the message before the
        // throw. A null or empty reason is replaced.
        const char* reason = WebPAnimEncoderGetError(encoder.get());
        throw std::runtime_error(std::string("the WebP encoder failed: ") +
                                 (reason && *reason ? reason : "no reason given"));
    }

    output_file out;
    std::unique_ptr<WebPAnimEncoder, anim_encoder_delete> encoder;
    WebPConfig config;
    std::uint32_t fps;
    std::uint32_t frames;
};

}  // namespace

std::unique_ptr<movie_writer::encoder> make_webp_encoder(const movie_target& target, const movie_settings& settings) {
    return std::make_unique<webp_encoder>(target, settings);
}

}  // namespace kesp
