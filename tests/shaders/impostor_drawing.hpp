/*
 * Test helpers for drawing impostor quads and reading back exact floats. Tests fill
 * impostor_vertex values, expand each one to four corners with quad_corners and upload them
 * through quad_mesh. They set uniforms with the column-major matrix builders and draw into a
 * float_target, then read colour and depth back from it. Both quad_mesh and float_target change GL
 * binding state as they work: float_target's constructor leaves its framebuffer bound with a
 * matching viewport. Each class owns its GL objects and deletes them on destruction, and copying
 * is disabled so each object is deleted exactly once.
 */
#pragma once
// Small GL pieces for drawing hand-made impostor quads with the library's
// programs and reading back exact float colour and depth.

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include <epoxy/gl.h>

namespace kesp::testing {

// The renderer's 72-byte interleaved vertex.
struct impostor_vertex {
    float position[3];
    float st[2];
    float color_radius[4];
    float uv[2];
    float uvquad[4];
    float dir[3];
};
// 3 + 2 + 4 + 2 + 4 + 3 = 18 floats of 4 bytes each gives 72. Any padding would break this assert
// and the stride that quad_mesh hands to GL.
static_assert(sizeof(impostor_vertex) == 72);

using matrix = std::array<float, 16>;  // column-major, element 4*c + r

inline matrix identity_matrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Eye z in [near, far] to window depth 0..1; element 10 is 2 / (far - near).
inline matrix ortho_matrix(float l, float r, float b, float t, float n, float f) {
    matrix m{};
    m[0] = 2 / (r - l);
    m[5] = 2 / (t - b);
    // Element 10 is positive and element 14 is -(f+n)/(f-n), so eye z = n gives clip z -1 and z =
    // f gives +1. With n = 0 and f = 10, eye z 5 gives clip z 0, which is window depth 0.5.
    m[10] = 2 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    m[15] = 1;
    return m;
}

// Rotation given by the eye-space images of the model axes, then a translation.
inline matrix model_view_matrix(const std::array<float, 3>& x_axis, const std::array<float, 3>& y_axis,
                                const std::array<float, 3>& z_axis, const std::array<float, 3>& translation) {
    // Because the matrix is column-major, each axis fills one column (elements 0-2, 4-6, 8-10) and
    // the translation fills elements 12-14.
    return {x_axis[0],      x_axis[1],      x_axis[2],      0, y_axis[0], y_axis[1], y_axis[2], 0,
            z_axis[0],      z_axis[1],      z_axis[2],      0,
            translation[0], translation[1], translation[2], 1};
}

// One quad with corners st = (-1,-1), (1,-1), (1,1), (-1,1); fields that
// differ per corner are filled by the caller.
inline std::array<impostor_vertex, 4> quad_corners(const impostor_vertex& common) {
    // Every field except st is copied from common into all four corners.
    std::array<impostor_vertex, 4> corners{common, common, common, common};
    constexpr float s[4] = {-1, 1, 1, -1};
    constexpr float t[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        corners[i].st[0] = s[i];
        corners[i].st[1] = t[i];
    }
    return corners;
}

class quad_mesh {
public:
    explicit quad_mesh(const std::vector<impostor_vertex>& vertices) {
        std::vector<GLuint> indices;
        // Each complete group of four vertices gets two triangles, 0-1-2 and 0-2-3. Writing the
        // bound as q + 4 <= size means a short tail is skipped; for example, 10 vertices give 12
        // indices, and vertices 8 and 9 are never drawn.
        for (GLuint q = 0; q + 4 <= vertices.size(); q += 4)
            for (GLuint i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(q + i);
        count_ = static_cast<GLsizei>(indices.size());
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(impostor_vertex)),
                     vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &ibo_);
        // The element buffer is bound while the VAO is bound, so the VAO records it and draw()
        // needs no other binding.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
                     indices.data(), GL_STATIC_DRAW);
        // Attribute a is field a of impostor_vertex in declaration order. The running offsets are
        // 0, 12, 20, 36, 44 and 60 bytes, ending at 72.
        constexpr GLint floats[6] = {3, 2, 4, 2, 4, 3};
        std::size_t offset = 0;
        for (GLuint a = 0; a < 6; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, floats[a], GL_FLOAT, GL_FALSE, sizeof(impostor_vertex),
                                  reinterpret_cast<const void*>(offset));
            offset += static_cast<std::size_t>(floats[a]) * sizeof(float);
        }
        // The VAO is unbound first so that later buffer unbinding cannot detach the recorded
        // element buffer.
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    explicit quad_mesh(const std::array<impostor_vertex, 4>& quad)
        : quad_mesh(std::vector<impostor_vertex>(quad.begin(), quad.end())) {}
    ~quad_mesh() {
        glDeleteBuffers(1, &ibo_);
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
    }
    quad_mesh(const quad_mesh&) = delete;
    quad_mesh& operator=(const quad_mesh&) = delete;

    void draw() const {
        glBindVertexArray(vao_);
        // The null pointer is an offset of 0 into the VAO's element buffer, so all count_ indices
        // are drawn.
        glDrawElements(GL_TRIANGLES, count_, GL_UNSIGNED_INT, nullptr);
        glBindVertexArray(0);
    }

private:
    GLuint vao_ = 0, vbo_ = 0, ibo_ = 0;
    GLsizei count_ = 0;
};

// A square 2D texture with linear filtering and clamped edges, like the
// renderer's atlas and shadow map.
class test_texture {
public:
    // When texels is non-empty, it must hold size * size values per channel of format. When it is
    // empty, storage is allocated with no data uploaded.
    test_texture(GLint internal_format, GLenum format, int size, const std::vector<float>& texels)
        : size_(size) {
        glGenTextures(1, &id_);
        glBindTexture(GL_TEXTURE_2D, id_);
        glTexImage2D(GL_TEXTURE_2D, 0, internal_format, size, size, 0, format, GL_FLOAT,
                     texels.empty() ? nullptr : texels.data());
        // Only level 0 is ever uploaded, and a max level of 0 keeps sampling on that level.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~test_texture() { glDeleteTextures(1, &id_); }
    test_texture(const test_texture&) = delete;
    test_texture& operator=(const test_texture&) = delete;
    GLuint id() const { return id_; }
    int size() const { return size_; }

private:
    GLuint id_ = 0;
    int size_;
};

// Float colour and float depth, so values come back unclamped and unrounded.
class float_target {
public:
    // Setting both textures to nearest min filtering means their single level is enough if they
    // are sampled later, as depth_texture() allows.
    explicit float_target(int size) : size_(size) {
        glGenTextures(2, textures_);
        glBindTexture(GL_TEXTURE_2D, textures_[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, size, size, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, textures_[1]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[0], 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, textures_[1], 0);
        // A framebuffer that is not complete is only recorded, not thrown, so tests must check
        // complete() themselves.
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // The framebuffer stays bound here, so draws made right after construction land in this
        // target.
        glViewport(0, 0, size, size);
    }
    ~float_target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(2, textures_);
    }
    float_target(const float_target&) = delete;
    float_target& operator=(const float_target&) = delete;

    bool complete() const { return complete_; }
    int size() const { return size_; }
    GLuint depth_texture() const { return textures_[1]; }

    // clear rebinds the framebuffer and resets the viewport, so it still works after other
    // framebuffers or viewports were used. The default depth of 1 is the farthest value, so the
    // first depth-tested fragment always passes.
    void clear(const std::array<float, 4>& colour, float depth = 1) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, size_, size_);
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        glClearDepth(depth);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    std::array<float, 4> colour(int x, int y) const {
        std::array<float, 4> c{};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        // x and y count from the bottom-left. Only the read binding changes, so the draw target
        // stays as it was.
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, c.data());
        return c;
    }
    float depth(int x, int y) const {
        float d = 0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }
    // Whole buffers, row 0 at the bottom: RGBA per pixel, then one depth each.
    std::vector<float> colours() const {
        std::vector<float> c(static_cast<std::size_t>(size_) * size_ * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        // Pixel (x, y) starts at float index (y * size + x) * 4.
        glReadPixels(0, 0, size_, size_, GL_RGBA, GL_FLOAT, c.data());
        return c;
    }
    std::vector<float> depths() const {
        std::vector<float> d(static_cast<std::size_t>(size_) * size_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glReadPixels(0, 0, size_, size_, GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
        return d;
    }
    // Eye x or y at the centre of pixel column or row i, for a view of
    // [-1, 1] on both axes.
    float pixel_centre(int i) const { return (static_cast<float>(i) + 0.5f) * 2.0f / static_cast<float>(size_) - 1.0f; }

private:
    int size_;
    GLuint fbo_ = 0;
    GLuint textures_[2] = {0, 0};
    bool complete_ = false;
};

// No transpose is requested because matrix is already column-major. The upload goes to whichever
// program is currently in use.
inline void set_matrix(GLint location, const matrix& m) { glUniformMatrix4fv(location, 1, GL_FALSE, m.data()); }

}  // namespace kesp::testing
