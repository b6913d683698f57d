// kesp-render 1tii -o 1tii.png: the entry fetched from a server on
// 127.0.0.1 draws as its file does.

#include <sstream>
#include <string>
#include <vector>

#include "cli/render_pipeline.hpp"
#include "image/image.hpp"
#include "tests/fetch/fetch_test_support.hpp"
#include "tests/support/gl_test_fixture.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

using fetch_cli_gl = testing::fetch_test_on<testing::gl_test>;

TEST_F(fetch_cli_gl, an_id_draws_as_its_file) {
    run_setup setup;
    setup.own_context = false;  // the fixture's context is current
    auto draw = [&](const std::string& input, const fs::path& output) {
        std::istringstream in;
        std::ostringstream out, err;
        const int status = run({input, "-o", output.string(), "--size", "48x32", "--atlas-size", "64"}, in, out, err, setup);
        EXPECT_EQ(status, 0) << err.str();
        return read_png(output.string());
    };
    const rgb_image from_file = draw((fs::path(KESP_FETCH_TEST_DATA) / "fragment.cif").string(), folder / "file.png");
    const rgb_image from_id = draw("1tii", folder / "1tii.png");
    EXPECT_EQ(from_id.pixels, from_file.pixels);
    EXPECT_EQ(server.requests("/1TII.cif.gz"), 1);
}

}  // namespace
}  // namespace kesp
