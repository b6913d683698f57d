/*
 * Runs one surface build at a time on a worker thread. The build reports its share done through an
 * atomic and watches the stop flag, and it publishes its result under the mutex only when not
 * stopped. cancel and start join any earlier worker before going on, and take hands the result
 * over once.
 */
#include "viewer/surface_job.hpp"

#include <exception>
#include <utility>

namespace kesp {

surface_job::~surface_job() { cancel(); }

// stop is cleared only after the join, so the next job does not start already cancelled; any
// result the old job published is dropped under the lock.
void surface_job::cancel() {
    stop = true;
    if (worker.joinable()) worker.join();
    stop = false;
    busy = false;
    const std::lock_guard lock(guard);
    finished.reset();
}

void surface_job::start(molecule mol, mesh_request request, unsigned generation) {
    cancel();
    done = 0;
    busy = true;
    worker = std::thread([this, mol = std::move(mol), request = std::move(request), generation] {
        result out;
        out.generation = generation;
        // A build that throws still yields a result for its generation, carrying the exception's
        // text instead of a mesh.
        try {
            surface_control control;
            control.progress = [this](float f) { done = f; };
            control.cancel = &stop;
            out.mesh = surface_mesh(mol, request, control);
        } catch (const std::exception& e) {
            out.error = e.what();
        }
        if (!stop) {
            const std::lock_guard lock(guard);
            finished = std::move(out);
        }
        busy = false;
    });
}

std::optional<surface_job::result> surface_job::take() {
    const std::lock_guard lock(guard);
    std::optional<result> out = std::move(finished);
    finished.reset();
    // If the worker has published but not yet cleared busy, it is left joinable and the join falls
    // to the next cancel or start.
    if (out && worker.joinable() && !busy) worker.join();
    return out;
}

}  // namespace kesp
