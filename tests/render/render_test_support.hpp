/*
 * renderer_test makes the shader library on the first SetUp in the process, and every later test
 * reuses it. The library and its compile log are function-local statics. The log is never cleared,
 * so a compile message from that first build fails the SetUp of every later test as well. make
 * builds a molecule_renderer on the shared library. The read_* helpers copy a renderer's vertex
 * buffer, index buffer and atlas texture back to the CPU, and each unbinds what it bound.
 */
#pragma once
// Shared pieces of the renderer's GL tests: a fixture with one shader library
// per test binary, molecule builders and read-back helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/gl_test_fixture.hpp"
#include "test_molecules.hpp"
#include "render/geometry.hpp"
#include "render/molecule_renderer.hpp"
#include "shaders/shader_library.hpp"

namespace kesp::testing {

class renderer_test : public gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        // Returns early when the base fixture skipped or failed, so nothing below touches GL
        // without a context.
        if (IsSkipped() || HasFatalFailure()) return;
        if (!library()) {
            // The callback appends each compile message to the shared log instead of printing it.
            library() = std::make_unique<shader_library>([](const std::string& m) { compile_log() += m; });
        }
        ASSERT_EQ(compile_log(), "");
        // Each test starts with no vertex array bound.
        glBindVertexArray(0);
    }

    // Built on first call and kept until the process ends, so one library serves every test.
    static std::unique_ptr<shader_library>& library() {
        static std::unique_ptr<shader_library> instance;
        return instance;
    }
    static std::string& compile_log() {
        static std::string log;
        return log;
    }

    std::unique_ptr<molecule_renderer> make(molecule mol, std::uint32_t atlas = 64, float radius_scale = 1,
                                            style look = style::space_filling,
                                            color_mode colors = color_mode::element, std::uint32_t width = 64,
                                            std::uint32_t height = 64) {
        // With the defaults the atlas is 64 texels and the viewport is 64 x 64.
        return std::make_unique<molecule_renderer>(library().get(), std::move(mol), 0, 0, width, height, atlas,
                                                   radius_scale, look, colors);
    }
};

inline std::vector<impostor_vertex> read_vertices(const molecule_renderer& r) {
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, r.get_vertex_buffer());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // The element count is the buffer's byte size divided by the vertex size; a trailing partial
    // vertex would be dropped.
    std::vector<impostor_vertex> out(static_cast<std::size_t>(size) / sizeof(impostor_vertex));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

inline std::vector<std::uint32_t> read_indices(const molecule_renderer& r) {
    GLint size = 0;
    // Bound outside any vertex array, so no vertex array's state changes.
    glBindVertexArray(0);
    glBindBuffer(GL_COPY_READ_BUFFER, r.get_index_buffer());
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) / sizeof(std::uint32_t));
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

// The atlas as values 0..1, row 0 at v = 0.
inline std::vector<float> read_atlas(const molecule_renderer& r, int edge) {
    std::vector<std::uint16_t> raw(static_cast<std::size_t>(edge) * edge);
    glBindTexture(GL_TEXTURE_2D, r.get_atlas_texture());
    // Rows of 16-bit texels are packed 2-byte aligned. With the default alignment of 4, an edge of
    // 3 would give 6-byte rows padded to 8 and overrun raw.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, raw.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<float> out(raw.size());
    // A texel of 65535 reads as 1.0 and a texel of 0 reads as 0.
    for (std::size_t i = 0; i < raw.size(); ++i) out[i] = raw[i] / 65535.0f;
    return out;
}

}  // namespace kesp::testing
