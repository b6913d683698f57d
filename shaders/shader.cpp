/*
 * Wraps GL shader and program objects. program_builder compiles each stage into a shared shader
 * attached to its target program. The program keeps its stages until its destructor detaches them,
 * and it caches uniform locations by name.
 */
#include "shaders/shader.hpp"

#include <vector>

namespace kesp {

std::string info_log(GLuint id, bool is_program) {
    GLint length = 0;
    (is_program ? glGetProgramiv : glGetShaderiv)(id, GL_INFO_LOG_LENGTH, &length);
    if (length < 0) length = 0;
    // One extra byte keeps the buffer non-empty when the log is empty; the string takes only the
    // count written.
    std::vector<char> log(static_cast<std::size_t>(length) + 1, '\0');
    GLsizei written = 0;
    (is_program ? glGetProgramInfoLog : glGetShaderInfoLog)(id, length, &written, log.data());
    if (written < 0) written = 0;
    return std::string(log.data(), static_cast<std::size_t>(written));
}

program::program() : name_(gl_program::create()) {}

program::~program() {
    if (!name_) return;
    while (!attached_.empty()) {
        // The copy keeps the stage alive through the detach after the set lets go of it.
        std::shared_ptr<shader> stage = *attached_.begin();
        attached_.erase(attached_.begin());
        if (stage->id() != 0) glDetachShader(name_.id(), stage->id());
        // Dropping the last reference deletes the GL shader object.
    }
}

void program::attach(const std::shared_ptr<shader>& stage) {
    // The set compares pointers, so the same stage given twice attaches once, while two separate
    // stages both attach.
    if (!attached_.insert(stage).second) return;
    glAttachShader(name_.id(), stage->id());
}

GLint program::uniform_location(const std::string& name) {
    if (auto found = uniform_cache_.find(name); found != uniform_cache_.end()) return found->second;
    GLint location = glGetUniformLocation(name_.id(), name.c_str());
    uniform_cache_.emplace(name, location);
    return location;
}

program_builder::program_builder(error_reporter reporter, program& target)
    : target_(target), reporter_(std::move(reporter)) {}

program_builder& program_builder::compile(std::string_view stage_name, GLenum kind, std::string_view source) {
    auto stage = std::make_shared<shader>(kind);
    const GLchar* text = source.data();
    // An explicit length lets the view's text lack a terminator.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(stage->id(), 1, &text, &length);
    glCompileShader(stage->id());

    GLint status = GL_FALSE;
    glGetShaderiv(stage->id(), GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        // failed_ never resets, so one failure marks the whole builder.
        failed_ = true;
        if (reporter_) {
            std::string message = "could not compile \"";
            message += stage_name;
            message += "\":";
            message += info_log(stage->id(), false);
            reporter_(message);
        }
    }
    // A failed stage is attached as well; the owner still links.
    target_.attach(stage);
    return *this;
}

}  // namespace kesp
