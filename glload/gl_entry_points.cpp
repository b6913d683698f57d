#include "glload/gl_entry_points.hpp"

namespace kesp {

int gl_major_version = 0;
int gl_minor_version = 0;

int init_gl_entry_points() {
    gl_major_version = 0;
    gl_minor_version = 0;
    // GL_MAJOR_VERSION is unknown before 3.0: the query fails there and the
    // variables keep 0, so the check below refuses such a context.
    if (epoxy_gl_version() < 30) return -1;
    glGetIntegerv(GL_MAJOR_VERSION, &gl_major_version);
    glGetIntegerv(GL_MINOR_VERSION, &gl_minor_version);
    return gl_major_version >= 3 ? 0 : -1;
}

}  // namespace kesp
