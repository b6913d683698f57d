// kesp-render: draws a PDB file as the viewer does and writes a PNG, with no display.

#include <iostream>
#include <string>
#include <vector>

#include "cli/render_pipeline.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kesp::run(args, std::cin, std::cout, std::cerr);
}
