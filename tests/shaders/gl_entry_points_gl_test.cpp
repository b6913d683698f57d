/*
 * Runs against the live headless GL context that the gl_test fixture provides. It checks that
 * loading the entry points rereads the context version on every call. It also checks that the
 * offscreen framebuffer's read-back returns the bottom row first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"
#include "tests/support/gl_test_fixture.hpp"

namespace kesp {
namespace {

class gl_entry_points_gl_test : public testing::gl_test {};

TEST_F(gl_entry_points_gl_test, loading_reads_the_context_version_each_time) {
    for (int round = 0; round < 2; ++round) {
        // Zeroing the globals before each round means the second round passes only if the version
        // was read again, not left over from the first.
        gl_major_version = 0;
        gl_minor_version = 0;
        EXPECT_EQ(init_gl_entry_points(), 0);
        // Folding major and minor into one number turns 3.3 into 33 and 4.1 into 41, so this asks
        // for at least GL 3.3.
        EXPECT_GE(gl_major_version * 10 + gl_minor_version, 33);
    }
}

TEST_F(gl_entry_points_gl_test, offscreen_framebuffer_reads_back_bottom_row_first) {
    offscreen_framebuffer framebuffer(8, 4);
    glClearColor(0.4f, 0.5f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // In GL window coordinates, y = 0 is the bottom, so only the bottom row of the 8x4 target is
    // cleared to red.
    glScissor(0, 0, 8, 1);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const std::vector<std::uint8_t> pixels = framebuffer.read_rgba();
    ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // 8-bit rounding of 0.4, 0.5, 0.6 allows one step either way.
    const std::size_t top = (3 * 8) * 4;
    // The top row is row 3 of 4; with 8 pixels of 4 bytes each, it starts at byte 96. Here 0.4 *
    // 255 = 102, 0.5 * 255 = 127.5 and 0.6 * 255 = 153.
    EXPECT_NEAR(pixels[top + 0], 102, 1);
    EXPECT_NEAR(pixels[top + 1], 128, 1);
    EXPECT_NEAR(pixels[top + 2], 153, 1);
    EXPECT_EQ(pixels[top + 3], 255);
}

}  // namespace
}  // namespace kesp
