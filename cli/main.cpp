// kesp-render: draws a PDB file as the viewer does and writes a PNG or a
// turntable movie, with no display.

#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/render_pipeline.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kesp::run_setup setup;
    // A movie's progress is for a person watching, not for a log file.
    setup.progress = isatty(STDERR_FILENO) == 1;
    return kesp::run(args, std::cin, std::cout, std::cerr, setup);
}
