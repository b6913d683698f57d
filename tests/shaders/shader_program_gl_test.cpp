/*
 * Exercises the program, shader and program_builder wrappers against a live GL context by building
 * programs from the GLSL strings below and then reading GL's own state (attached stage ids, info
 * logs, glIsShader and glIsProgram) to see what the wrappers did. Each test gathers reported
 * errors in `messages` through collect(), so an empty vector means nothing was reported.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "shaders/shader.hpp"
#include "tests/support/gl_test_fixture.hpp"

namespace kesp {
namespace {

// Declares the uniform `lift` that the location-caching test looks up.
constexpr std::string_view vertex_ok = R"(#version 150
in vec3 position;
uniform float lift;
void main() { gl_Position = vec4(position + vec3(0.0, lift, 0.0), 1.0); }
)";
constexpr std::string_view fragment_ok = R"(#version 150
out vec4 color;
void main() { color = vec4(1.0); }
)";
// Compiles, but the uninitialised read puts a warning into the log.
constexpr std::string_view fragment_with_warning = R"(#version 150
out vec4 color;
void main() { float x; color = vec4(x); }
)";
// The missing semicolon after vec4(1.0) makes this stage fail to compile, which the failure tests
// depend on.
constexpr std::string_view fragment_broken = R"(#version 150
out vec4 color;
void main() { color = vec4(1.0) }
)";

class shader_program_gl_test : public testing::gl_test {
protected:
    std::vector<std::string> messages;
    // The reporter captures `this`, so it must not be called after the fixture is gone.
    error_reporter collect() {
        return [this](const std::string& m) { messages.push_back(m); };
    }
    // GL_INFO_LOG_LENGTH counts the terminating NUL but `written` does not, so the resize drops it
    // and the result compares equal to the text the builder appends; a stage with no log gives
    // length 0 and an empty string.
    static std::string stage_log(GLuint stage) {
        GLint length = 0;
        glGetShaderiv(stage, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(length), '\0');
        GLsizei written = 0;
        glGetShaderInfoLog(stage, length, &written, log.data());
        log.resize(static_cast<std::size_t>(written));
        return log;
    }
    static std::vector<GLuint> attached(GLuint program_id) {
        GLint count = 0;
        glGetProgramiv(program_id, GL_ATTACHED_SHADERS, &count);
        std::vector<GLuint> ids(static_cast<std::size_t>(count));
        // Skips the query when no stage is attached, leaving an empty vector.
        if (count > 0) glGetAttachedShaders(program_id, count, nullptr, ids.data());
        return ids;
    }
};

// Only the broken fragment stage may produce a message; the good vertex stage compiled first must
// add none, and the driver log follows the colon with no space.
TEST_F(shader_program_gl_test, failed_compile_reports_once_with_quoted_name_and_driver_log) {
    program target;
    program_builder builder(collect(), target);
    builder.compile("sphere_draw_to_screen_vs", GL_VERTEX_SHADER, vertex_ok)
        .compile("sphere_draw_to_screen_fs", GL_FRAGMENT_SHADER, fragment_broken);
    EXPECT_TRUE(builder.failed());
    ASSERT_EQ(messages.size(), 1u);

    // The failed stage is attached too; its log is what follows the colon.
    const std::vector<GLuint> stages = attached(target.id());
    ASSERT_EQ(stages.size(), 2u);
    std::string log;
    for (GLuint id : stages) {
        GLint kind = 0;
        glGetShaderiv(id, GL_SHADER_TYPE, &kind);
        // Picks the stage by GL_SHADER_TYPE, so the check does not depend on the order GL lists
        // attachments in.
        if (kind == GL_FRAGMENT_SHADER) log = stage_log(id);
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(messages[0], "could not compile \"sphere_draw_to_screen_fs\":" + log);
}

TEST_F(shader_program_gl_test, clean_compile_reports_nothing_even_with_warnings) {
    // Mesa skips compiling sources its shader cache has seen, and then logs
    // nothing; a comment unique to this run keeps the warning.
    const std::string source = std::string(fragment_with_warning) + "// run " +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "\n";
    program target;
    program_builder builder(collect(), target);
    builder.compile("vs", GL_VERTEX_SHADER, vertex_ok).compile("fs", GL_FRAGMENT_SHADER, source);
    // A warning in the log is not a failure: only a failed compile sets failed() or reports.
    EXPECT_FALSE(builder.failed());
    EXPECT_TRUE(messages.empty());
    const std::vector<GLuint> stages = attached(target.id());
    ASSERT_EQ(stages.size(), 2u);
    // Guards the premise: the driver did write a warning.
    EXPECT_FALSE(stage_log(stages[0]).empty() && stage_log(stages[1]).empty());
}

// Calling an empty std::function throws bad_function_call, so this shows the builder checks the
// reporter before using it.
TEST_F(shader_program_gl_test, failed_compile_with_empty_reporter_is_silent) {
    program target;
    program_builder builder(error_reporter{}, target);
    EXPECT_NO_THROW(builder.compile("fs", GL_FRAGMENT_SHADER, fragment_broken));
    EXPECT_TRUE(builder.failed());
    // The failed stage is still attached, as in the first test.
    EXPECT_EQ(attached(target.id()).size(), 1u);
}

TEST_F(shader_program_gl_test, source_needs_no_terminator) {
    // Only the first bytes are the stage; the rest would not compile.
    const std::string text = std::string(fragment_ok) + "this is not GLSL";
    program target;
    program_builder(collect(), target)
        .compile("fs", GL_FRAGMENT_SHADER, std::string_view(text).substr(0, fragment_ok.size()));
    EXPECT_TRUE(messages.empty());
}

// Attaching the same shared_ptr twice yields one GL attachment, while a second shader object of
// the same type yields another.
TEST_F(shader_program_gl_test, a_stage_object_is_attached_once) {
    program target;
    auto stage = std::make_shared<shader>(GL_VERTEX_SHADER);
    target.attach(stage);
    target.attach(stage);
    EXPECT_EQ(attached(target.id()).size(), 1u);
    target.attach(std::make_shared<shader>(GL_VERTEX_SHADER));
    EXPECT_EQ(attached(target.id()).size(), 2u);
}

TEST_F(shader_program_gl_test, uniform_locations_are_cached_including_minus_one) {
    program target;
    program_builder(collect(), target)
        .compile("vs", GL_VERTEX_SHADER, vertex_ok)
        .compile("fs", GL_FRAGMENT_SHADER, fragment_ok);
    // Asked before linking, "lift" gets -1; the cached answer must survive
    // the link, which shows the second lookup does not ask GL again.
    EXPECT_EQ(target.uniform_location("lift"), -1);
    // Clears any pending GL error flag before the direct link call.
    glGetError();
    glLinkProgram(target.id());
    EXPECT_EQ(target.uniform_location("lift"), -1);
    EXPECT_EQ(target.uniform_location("missing"), -1);
    // The -1 for an unknown name is cached as well, so repeated misses return the same value.
    EXPECT_EQ(target.uniform_location("missing"), -1);

    // Linked before its first lookup, this program gets a real location, and the second lookup
    // must return that same cached value.
    program fresh;
    program_builder(collect(), fresh)
        .compile("vs", GL_VERTEX_SHADER, vertex_ok)
        .compile("fs", GL_FRAGMENT_SHADER, fragment_ok);
    glLinkProgram(fresh.id());
    const GLint lift = fresh.uniform_location("lift");
    EXPECT_NE(lift, -1);
    EXPECT_EQ(fresh.uniform_location("lift"), lift);
    EXPECT_TRUE(messages.empty());
}

TEST_F(shader_program_gl_test, destruction_deletes_stages_no_other_program_holds) {
    auto a = std::make_unique<program>();
    auto b = std::make_unique<program>();
    auto shared_stage = std::make_shared<shader>(GL_VERTEX_SHADER);
    const GLuint shared_id = shared_stage->id();
    a->attach(shared_stage);
    b->attach(shared_stage);
    // Drops the test's own reference so that only programs a and b hold the shared stage.
    shared_stage.reset();
    program_builder(collect(), *a).compile("fs", GL_FRAGMENT_SHADER, fragment_ok);
    const std::vector<GLuint> a_stages = attached(a->id());
    ASSERT_EQ(a_stages.size(), 2u);
    // The builder's stage is whichever attached id is not the shared one, again without assuming
    // attachment order.
    const GLuint own_id = a_stages[0] == shared_id ? a_stages[1] : a_stages[0];
    const GLuint a_id = a->id();

    a.reset();
    // Destroying a deletes its program and the stage only it held, but leaves the shared stage
    // alive and still attached to b.
    EXPECT_FALSE(glIsProgram(a_id));
    EXPECT_FALSE(glIsShader(own_id));
    EXPECT_TRUE(glIsShader(shared_id));
    EXPECT_EQ(attached(b->id()), std::vector<GLuint>{shared_id});

    b.reset();
    // Once the last holder is gone, the shared stage is deleted too.
    EXPECT_FALSE(glIsShader(shared_id));
}

}  // namespace
}  // namespace kesp
