#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shaders/shader_library.hpp"
#include "tests/support/gl_test_fixture.hpp"

namespace kesp {
namespace {

class shader_library_gl_test : public testing::gl_test {};

TEST_F(shader_library_gl_test, built_in_sources_build_without_messages) {
    std::vector<std::string> messages;
    shader_library library([&](const std::string& m) { messages.push_back(m); });
    EXPECT_TRUE(messages.empty()) << messages.front();
}

}  // namespace
}  // namespace kesp
