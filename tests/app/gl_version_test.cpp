// The line printed when the context is older than the viewer needs.

#include <gtest/gtest.h>

#include "viewer/view_frame.hpp"

namespace kesp {
namespace {

TEST(gl_version_shortfall, names_the_version_found_and_the_one_needed) {
    struct row {
        int loader_result, version;
        const char* line;
    };
    const row rows[] = {
        {0, 33, ""},
        {0, 46, ""},
        {0, 32, "OpenGL 3.3 core is needed; this context offers 3.2"},
        {-1, 21, "OpenGL 3.3 core is needed; this context offers 2.1"},
        {-1, 45, "OpenGL 3.3 core is needed; this context offers 4.5"},  // the loader refused it anyway
    };
    for (const row& r : rows) EXPECT_EQ(gl_version_shortfall(r.loader_result, r.version), r.line);
}

}  // namespace
}  // namespace kesp
