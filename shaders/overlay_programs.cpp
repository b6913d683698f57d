/*
 * Builds the two overlay programs the way the shader library builds its own: both stages compiled,
 * attribute numbers 0 and 1 and the output color bound, then linked. complete holds only when both
 * link.
 */
#include "shaders/overlay_programs.hpp"

#include <string>

#include "shaders/glsl_sources.hpp"

namespace kesp {

namespace {

bool link(program& p, const error_reporter& reporter, const char* name, const char* attribute_0,
          const char* attribute_1, std::string_view vertex, std::string_view fragment) {
    const std::string stage = name;
    const bool failed = program_builder(reporter, p)
                            .compile(stage + "_vs", GL_VERTEX_SHADER, vertex)
                            .compile(stage + "_fs", GL_FRAGMENT_SHADER, fragment)
                            .failed();
    // Bindings take effect at the link below, so they must come first.
    glBindAttribLocation(p.id(), 0, attribute_0);
    glBindAttribLocation(p.id(), 1, attribute_1);
    glBindFragDataLocation(p.id(), 0, "color");
    glLinkProgram(p.id());
    GLint linked = GL_FALSE;
    glGetProgramiv(p.id(), GL_LINK_STATUS, &linked);
    // Compile failures were already reported, so a link failure is reported only when both stages
    // compiled.
    if (linked != GL_TRUE && !failed && reporter)
        reporter("could not link \"" + stage + "\":" + info_log(p.id(), true));
    return linked == GL_TRUE;
}

}  // namespace

overlay_programs::overlay_programs(const error_reporter& reporter) {
    const bool rim_ok = link(rim, reporter, "selection_rim", "centre_radius", "corner", glsl::selection_rim_vert,
                             glsl::selection_rim_frag);
    const bool flat_ok =
        link(flat, reporter, "overlay_flat", "position", "texcoord", glsl::overlay_flat_vert, glsl::overlay_flat_frag);
    complete = rim_ok && flat_ok;
}

}  // namespace kesp
