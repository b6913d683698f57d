/*
 * Finds which ambient-occlusion atlas texels a picture reads and builds the GL pieces that a bake
 * restricted to them draws through. sampled_texels draws the frame once in probing mode into a
 * two-channel 16-bit target at the large size. It reads back each pixel's pair of lookup values
 * and adds every non-background pixel to a texel_mask sized to the atlas. restrict_bake turns such
 * a mask into the quads and sphere cones to bake and hands them to the renderer. stencil_texture
 * and part_texture_of upload the mask as a stencil texture and an 8-bit texture.
 */
#include "render/sampled_texels.hpp"

#include <vector>

#include "glload/gl_object.hpp"
#include "glload/saved_target.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"

namespace kesp {

texel_mask sampled_texels(molecule_renderer& renderer, const quaternion& rotation, std::uint32_t width,
                          std::uint32_t height, std::uint32_t factor, bool settle_lists) {
    const saved_target restorer;
    // The frame's lists of atoms as the picture will draw them: a list
    // found meanwhile would change the order in which ties are settled.
    if (settle_lists) renderer.get_visible_atom_count();
    // This is the large size: 800x600 at factor 2 gives 1600x1200 pixels, so `found` below holds
    // 1600*1200*2 shorts, one per channel.
    const auto w = static_cast<GLsizei>(width * factor), h = static_cast<GLsizei>(height * factor);
    // The lookups' first texels, exact in 16 bits; depth as the picture's.
    const gl_renderbuffer places = gl_renderbuffer::create();
    const gl_renderbuffer depth = gl_renderbuffer::create();
    const gl_framebuffer target = gl_framebuffer::create();
    glBindRenderbuffer(GL_RENDERBUFFER, places.id());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RG16, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, depth.id());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, target.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, places.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth.id());
    // An incomplete framebuffer is reported as the same gl_error type that callers already catch
    // for failed drawing.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw gl_error(GL_INVALID_FRAMEBUFFER_OPERATION, "finding the texels the picture samples");
    glViewport(0, 0, w, h);
    renderer.resize(0, 0, width * factor, height * factor);
    // Clearing to 0 makes background pixels read 0 in the first channel, which the loop below
    // skips.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.set_probing(true);
    renderer.draw(rotation);
    renderer.set_probing(false);
    std::vector<std::uint16_t> found(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2);
    // An RG16 pixel is 4 bytes, so rows are multiples of 4 and alignment 4 adds no padding, which
    // is why `found` is exactly w*h*2.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RG, GL_UNSIGNED_SHORT, found.data());
    // A single check after the read-back takes the errors of every GL call since the framebuffer
    // test.
    check_gl_errors("finding the texels the picture samples");

    texel_mask out(renderer.get_atlas_size());
    // The background and outlines leave 0; a lookup whose first texel is k
    // lies between the centres of k and k + 1.
    for (std::size_t i = 0; i < found.size(); i += 2)
        if (found[i] != 0)
            out.add_lookup(static_cast<float>(found[i]), static_cast<float>(found[i + 1]), sampled_margin);
    return out;
}

void restrict_bake(molecule_renderer& renderer, std::shared_ptr<const texel_mask> texels, bool then_rest,
                   bool keep_atlas) {
    bake_restriction r;
    r.quads_in = quads_touching(renderer.get_quad_tiles(), *texels, true);
    if (then_rest) r.quads_out = quads_touching(renderer.get_quad_tiles(), *texels, false);
    r.cones_in = sphere_texel_cones(renderer.get_quad_tiles(), renderer.get_spheres().size(), *texels);
    // The mask is moved into r only after the three lookups above have dereferenced it.
    r.texels = std::move(texels);
    r.keep_atlas = keep_atlas;
    r.then_rest = then_rest;
    renderer.restrict_bake(std::move(r));
}

texture stencil_texture(const texel_mask& texels) {
    // Depth in the upper 24 bits, stencil in the lower 8.
    std::vector<std::uint32_t> packed(texels.texels.size());
    // A packed word of 1 sets stencil 1 and depth 0; a word of 0 sets both to 0.
    for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = texels.texels[i] != 0 ? 1u : 0u;
    texture t;
    t.name = gl_texture::create();
    t.width = t.height = static_cast<GLsizei>(texels.edge);
    t.internal_format = GL_DEPTH24_STENCIL8;
    glBindTexture(GL_TEXTURE_2D, t.id());
    // Each texel is a 4-byte word, so alignment 4 never pads a row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, t.width, t.height, 0, GL_DEPTH_STENCIL,
                 GL_UNSIGNED_INT_24_8, packed.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

texture part_texture_of(const texel_mask& texels) {
    std::vector<std::uint8_t> bytes(texels.texels.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = texels.texels[i] != 0 ? 255 : 0;
    texture t;
    t.name = gl_texture::create();
    t.width = t.height = static_cast<GLsizei>(texels.edge);
    t.internal_format = GL_R8;
    glBindTexture(GL_TEXTURE_2D, t.id());
    GLint unpack = 4;
    // The caller's unpack alignment is saved and restored after the upload. It is set to 1 because
    // texels are single bytes: with an edge of 5, alignment 4 would expect 8-byte rows.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, t.width, t.height, 0, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

}  // namespace kesp
