#pragma once
// The frame encoders behind movie_writer, one per format.

#include <cstdint>
#include <memory>

#include "image/image.hpp"
#include "movie/movie_writer.hpp"

namespace kesp {

class movie_writer::encoder {
public:
    virtual ~encoder() = default;
    // Frame `index` (from 0) of the settings' size.
    virtual void add(const rgb_image& frame, std::uint32_t index) = 0;
    // After the last frame: the movie goes in place.
    virtual void finish() = 0;
};

std::unique_ptr<movie_writer::encoder> make_webp_encoder(const movie_target& target, const movie_settings& settings);
std::unique_ptr<movie_writer::encoder> make_mp4_encoder(const movie_target& target, const movie_settings& settings);

}  // namespace kesp
