#pragma once
// Base fixture for tests that need an OpenGL 3.3 core context. One headless
// EGL context per test binary. Outside CI a machine without one skips the
// test with the reason; under CI (CI=true) it fails, so a GL test never
// passes by skipping there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"

namespace kesp::testing {

class gl_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (context() || !failure().empty()) return;
        try {
            auto created = std::make_unique<headless_gl_context>();
            if (init_gl_entry_points() != 0)
                throw std::runtime_error("the context reports OpenGL " + std::to_string(gl_major_version) + "." +
                                         std::to_string(gl_minor_version) + ", 3 or later is needed");
            context() = std::move(created);
            std::cout << "GL renderer: " << context()->renderer() << " | " << context()->version() << std::endl;
        } catch (const std::exception& e) {
            failure() = e.what();
        }
    }

    void SetUp() override {
        if (!context()) {
            const char* ci = std::getenv("CI");
            if (ci && std::strcmp(ci, "true") == 0) FAIL() << "no OpenGL 3.3 context: " << failure();
            GTEST_SKIP() << "no OpenGL 3.3 context: " << failure();
        }
        context()->make_current();
    }

    static std::unique_ptr<headless_gl_context>& context() {
        static std::unique_ptr<headless_gl_context> instance;
        return instance;
    }
    static std::string& failure() {
        static std::string reason;
        return reason;
    }
};

}  // namespace kesp::testing
