// Prints the renderer of the headless context the GL tests use.
#include <exception>
#include <iostream>

#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"

int main() {
    try {
        kesp::headless_gl_context context;
        kesp::init_gl_entry_points();
        std::cout << "GL renderer: " << context.renderer() << " | " << context.version() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "GL renderer: none (" << e.what() << ")" << std::endl;
        return 1;
    }
    return 0;
}
