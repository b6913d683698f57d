#pragma once
// OpenGL entry points come through libepoxy, which resolves them lazily for
// whichever window system made the context current. Include this (or
// <epoxy/gl.h>) before any Qt OpenGL header.

#include <epoxy/gl.h>

namespace kesp {

extern int gl_major_version;
extern int gl_minor_version;

// Reads the context's version; 0 when it is at least 3.x, otherwise -1.
// Needs a current context.
int init_gl_entry_points();

}  // namespace kesp
