#pragma once
// Shader stages and programs. Compile failures leave as text through an
// error_reporter, never as exceptions.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <epoxy/gl.h>

#include "glload/gl_object.hpp"

namespace kesp {

using error_reporter = std::function<void(const std::string& message)>;

// The driver's information log of a shader (is_program false) or program
// object: exactly the characters it wrote, no terminator.
std::string info_log(GLuint id, bool is_program);

class shader {
public:
    explicit shader(GLenum kind) : name_(make_gl_shader(kind)) {}
    GLuint id() const { return name_.id(); }

private:
    gl_shader name_;
};

class program {
public:
    program();
    ~program();
    program(const program&) = delete;
    program& operator=(const program&) = delete;

    GLuint id() const { return name_.id(); }
    // Attaches a stage object at most once.
    void attach(const std::shared_ptr<shader>& stage);
    // Queries GL once per name; -1 is cached like any other answer.
    GLint uniform_location(const std::string& name);

private:
    // The name outlives the stages, which are detached from it first.
    gl_program name_;
    std::set<std::shared_ptr<shader>> attached_;
    std::unordered_map<std::string, GLint> uniform_cache_;
};

class program_builder {
public:
    program_builder(error_reporter reporter, program& target);
    // Compiles one stage into the target; reports `could not compile "NAME":LOG`
    // on failure and attaches the stage either way.
    program_builder& compile(std::string_view stage_name, GLenum kind, std::string_view source);
    // True once any stage of this builder failed to compile (reported or not).
    bool failed() const { return failed_; }

private:
    program& target_;
    error_reporter reporter_;
    bool failed_ = false;
};

}  // namespace kesp
