#include "render/ao_directions.hpp"
#include "render/molecule_renderer.hpp"

namespace kesp {

void molecule_renderer::bake_ao_atlas() {
    const auto& directions = ao_directions();  // built on first use, before any GL state changes
    const mat4 p = bake_projection(frame.view_translation.z);
    const GLsizei w = atlas_texture.width;

    // The caller may draw into a framebuffer of its own (a widget's FBO), so
    // put back what was bound rather than framebuffer 0.
    GLint draw_fbo = 0, read_fbo = 0;
    GLint saved_viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_VIEWPORT, saved_viewport);

    glViewport(0, 0, w, w);
    // Declared before the framebuffer, so it is released after it.
    const texture shadow_map = create_texture(w, w, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE);
    const gl_framebuffer fbo = gl_framebuffer::create();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_map.id(), 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas_texture.id(), 0);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    glBindVertexArray(vao.id());
    for (const vec3& d : directions) {
        const mat4 v = bake_view(d);

        // Shadow pass: depth only.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        glEnable(GL_DEPTH_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_pass(shaders->sphere_draw_to_shadowmap, v, p, draw_range::atoms);

        // Atlas pass: every lit texel takes 1/81 off its tile's value. With
        // the depth test off the attached shadow map is only read.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, shadow_map.id());
        glDisable(GL_DEPTH_TEST);
        draw_pass(shaders->sphere_draw_to_ao_atlas, v, p, draw_range::atoms);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo));
    glViewport(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
    ++atlas_bakes;
}

}  // namespace kesp
