#pragma once
// A molecular surface built on a thread of its own while the view stays
// live: started for one generation of what is drawn, cancelled when that
// changes, its result taken once. Plain C++, no Qt, no GL.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mesh/triangle_mesh.hpp"
#include "molecule/molecule.hpp"
#include "scene/drawn_meshes.hpp"

namespace kesp {

class surface_job {
public:
    surface_job() = default;
    ~surface_job();
    surface_job(const surface_job&) = delete;
    surface_job& operator=(const surface_job&) = delete;

    // Builds the surface `request` asks of `mol`, for `generation`; a job
    // under way is cancelled first.
    void start(molecule mol, mesh_request request, unsigned generation);
    // Ends a job under way (waits for it); its result is dropped.
    void cancel();
    bool running() const { return busy.load(); }
    // The share done, 0 to 1.
    float progress() const { return done.load(); }

    struct result {
        unsigned generation = 0;
        std::optional<triangle_mesh> mesh;
        std::string error;  // why there is none, when it failed
    };
    // The finished job's result, once.
    std::optional<result> take();

private:
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> busy{false};
    std::atomic<float> done{0};
    std::mutex guard;
    std::optional<result> finished;
};

}  // namespace kesp
