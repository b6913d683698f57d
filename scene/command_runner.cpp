/*
 * Carries out parsed commands on a scene_state and returns any text they report. Text is first
 * parsed with a context listing the settable parameters and the saved selections, and `run` then
 * dispatches on the command's variant type. Selections are evaluated over a cached selection_atoms
 * of the shown model, rebuilt when the structure, model index or atom count differs, or after
 * `forget`. Camera commands work out centres, reaches and principal axes in file coordinates,
 * store a pose relative to the drawn frame's centre and pass it on through `hooks.set_pose`.
 * Changes to looks, parameters and filter are reported through the matching hooks, and refused
 * values are rethrown as std::runtime_error.
 */
#include "scene/command_runner.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "molecule/read_report.hpp"
#include "render/geometry.hpp"
#include "scene/scene_looks.hpp"
#include "scene/view_line.hpp"

namespace kesp {

// The cache key is the structure's address, the model index and the atom count. `atoms` points
// into `model`; because members are destroyed in reverse order, `atoms` goes before the molecule
// it refers to.
struct command_runner::model_atoms {
    const structure* content = nullptr;
    std::size_t index = 0;
    std::size_t atom_count = 0;
    molecule model;  // selection_atoms points into it
    std::unique_ptr<selection_atoms> atoms;
};

// Defined here rather than in the header because std::unique_ptr<model_atoms> needs the complete
// type to destroy it.
command_runner::command_runner() = default;
command_runner::~command_runner() = default;

// The next atoms_of call rebuilds the molecule and its selection_atoms.
void command_runner::forget() { cached.reset(); }

// The drawing parameters come first, then the filter's settings; the filter names are moved out of
// the temporary vector.
std::vector<std::string> settable_names() {
    std::vector<std::string> names = settable_parameter_names();
    for (std::string& name : filter_setting_names()) names.push_back(std::move(name));
    return names;
}

// Built afresh on each call, so the parser always sees the selections as they stand; names follow
// the map's iteration order.
command_context command_runner::context(const named_selections& selections) const {
    command_context c;
    c.parameter_names = settable_names();
    for (const auto& entry : selections) c.selection_names.push_back(entry.first);
    return c;
}

const selection_atoms& command_runner::atoms_of(const scene_state& scene) {
    const std::size_t count = scene.content.models.at(scene.shown_model).atoms.size();
    // A changed atom count forces a rebuild even when the address and index match; other edits to
    // the model are only picked up after forget().
    if (!cached || cached->content != &scene.content || cached->index != scene.shown_model ||
        cached->atom_count != count) {
        auto fresh = std::make_unique<model_atoms>();
        fresh->content = &scene.content;
        fresh->index = scene.shown_model;
        fresh->atom_count = count;
        // The molecule is stored in the heap-allocated entry before selection_atoms is built over
        // it, so its address stays fixed while the cache holds it.
        fresh->model = molecule_of_model(scene.content, scene.shown_model);
        fresh->atoms = std::make_unique<selection_atoms>(fresh->model);
        // The old cache is replaced only once the new entry is complete, so a throw while building
        // leaves the previous one in place.
        cached = std::move(fresh);
    }
    return *cached->atoms;
}

namespace {

// Only n == 1 takes the singular, so 0 gives "0 atoms".
std::string atoms_text(std::size_t n) { return with_thousands(n) + (n == 1 ? " atom" : " atoms"); }

// The frames of the atoms drawn and of the whole model.
struct frames {
    molecule_frame drawn;
    molecule_frame whole;
};

// Throws when the filter and style leave nothing drawn, so center, zoom, orient and view all fail
// then. `drawn` is the filtered model; `whole` is every atom of the shown model.
frames frames_of(const scene_state& scene) {
    const molecule drawn = drawn_molecule(scene.content, scene.shown_model, scene.filter, scene.parameters.style);
    if (drawn.atoms.empty()) throw std::runtime_error("nothing is shown");
    return {frame_of(drawn), frame_of(molecule_of_model(scene.content, scene.shown_model))};
}

// Rows of a rotation matrix (file to eye) as a unit quaternion.
quaternion quaternion_of_rows(const std::array<vec3, 3>& r) {
    const double m00 = r[0].x, m01 = r[0].y, m02 = r[0].z;
    const double m10 = r[1].x, m11 = r[1].y, m12 = r[1].z;
    const double m20 = r[2].x, m21 = r[2].y, m22 = r[2].z;
    const double trace = m00 + m11 + m22;
    double w, x, y, z;
    // Branches on the largest of the trace and the diagonal entries so that `s` is never near
    // zero. For the identity, trace = 3 and s = 0.5 / 2 = 0.25, which gives w = 1 and x = y = z =
    // 0.
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        w = 0.25 / s, x = (m21 - m12) * s, y = (m02 - m20) * s, z = (m10 - m01) * s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        w = (m21 - m12) / s, x = 0.25 * s, y = (m01 + m10) / s, z = (m02 + m20) / s;
    } else if (m11 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        w = (m02 - m20) / s, x = (m01 + m10) / s, y = 0.25 * s, z = (m12 + m21) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        w = (m10 - m01) / s, x = (m02 + m20) / s, y = (m12 + m21) / s, z = 0.25 * s;
    }
    quaternion q{static_cast<float>(w), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    // Renormalizing after narrowing to float keeps the result a unit quaternion.
    normalize(q);
    return q;
}

// Eigenvectors of a symmetric 3 x 3 matrix, largest eigenvalue first
// (Jacobi rotations: few, small and exact enough for a view).
std::array<std::array<double, 3>, 3> principal_axes(std::array<std::array<double, 3>, 3> a) {
    std::array<std::array<double, 3>, 3> v{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        // The sum of squares of the upper off-diagonal entries; iteration stops once it is below
        // 1e-22, or after 50 sweeps.
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-22) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::abs(a[p][q]) < 1e-30) continue;
                // `t` is the smaller root of t² + 2θt − 1 = 0, which keeps the rotation angle at
                // most 45°; c and s are its cosine and sine.
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // These two loops form Jᵀ A J, which zeroes a[p][q] while keeping the matrix
                // symmetric.
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // Accumulates V ← V J, so that at the end the columns of v are the eigenvectors
                // and the diagonal of `a` holds the eigenvalues.
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    std::array<int, 3> order{0, 1, 2};
    // Sorts indices by eigenvalue, largest first. For diag(1, 3, 2) no sweep runs, `order` becomes
    // {1, 2, 0}, and the returned rows are e_y, e_z, e_x.
    std::sort(order.begin(), order.end(), [&](int i, int j) { return a[i][i] > a[j][j]; });
    std::array<std::array<double, 3>, 3> axes{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) axes[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = v[k][order[i]];
    return axes;
}

}  // namespace

std::string command_runner::run(const std::string& text, scene_state& scene, const scene_hooks& hooks) {
    // Parses against the current saved selections, so a name saved by an earlier `select` is
    // known.
    return run(parse_command(text, context(scene.selections)), scene, hooks);
}

std::string command_runner::run(const command& c, scene_state& scene, const scene_hooks& hooks) {
    // Settings hold for the next file too: they need none open.
    if (scene.content.models.empty() && !std::holds_alternative<set_command>(c))
        throw std::runtime_error("no molecule is open");
    const auto chosen = [&](const selection_expression& s) {
        const selection_atoms& atoms = atoms_of(scene);
        // Returns serials that index the shown model's atoms; the selection is evaluated on every
        // call, with no memo.
        return chosen_serials(evaluate(s, atoms, scene.selections), atoms);
    };
    // The centre and reach of the chosen atoms, in file coordinates: what
    // center, zoom and orient look at.
    const auto place = [&](const selection_expression& s, bool fit, const quaternion* rotation) {
        // frames_of is evaluated after the emptiness check, so an empty selection reports that
        // error before "nothing is shown" is checked.
        const std::vector<std::uint32_t> serials = chosen(s);
        if (serials.empty()) throw std::runtime_error("the selection holds no atoms");
        const frames f = frames_of(scene);
        const auto& atoms = scene.content.models[scene.shown_model].atoms;
        double sum[3] = {0, 0, 0};
        for (const std::uint32_t serial : serials) {
            const atom& a = atoms.at(serial);
            sum[0] += a.x, sum[1] += a.y, sum[2] += a.z;
        }
        const double n = static_cast<double>(serials.size());
        const vec3 centre{static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                          static_cast<float>(sum[2] / n)};
        camera_pose pose = scene.pose;
        if (rotation) pose.rotation = *rotation;
        // The centre is stored relative to the drawn frame's centre, and the pan is cleared so the
        // chosen atoms land mid-canvas.
        pose.centre = {centre.x - f.drawn.centre.x, centre.y - f.drawn.centre.y, centre.z - f.drawn.centre.z};
        pose.pan = {0, 0};
        if (fit) {
            // The chosen atoms, with a margin of about an atom's radius,
            // span the canvas's shorter side (2 / (zoom x scale) units).
            constexpr double margin = 2.0;
            double reach = 0;
            for (const std::uint32_t serial : serials) {
                const atom& a = atoms.at(serial);
                const double dx = a.x - centre.x, dy = a.y - centre.y, dz = a.z - centre.z;
                reach = std::max(reach, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            // For example, reach 8 with margin 2 and scale_factor 0.05 gives 1 / (10 × 0.05) = 2,
            // before clamping. A single atom has reach 0, so the margin alone sets the zoom.
            pose.zoom = clamp_zoom(static_cast<float>(1.0 / ((reach + margin) * f.drawn.scale_factor)));
        }
        // glide is true, so the viewer may animate center, zoom and orient. scene.pose is written
        // only after the hook returns.
        hooks.set_pose(pose, true);
        scene.pose = pose;
    };

    return std::visit(
        [&](const auto& cmd) -> std::string {
            using T = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<T, show_command> || std::is_same_v<T, hide_command> ||
                          std::is_same_v<T, as_command>) {
                // `as` keeps look_change::only together with the representation it names; show and
                // hide pass their own change kinds.
                look_change change = look_change::only;
                representation r{};
                if constexpr (std::is_same_v<T, show_command>) change = look_change::show, r = cmd.shown;
                if constexpr (std::is_same_v<T, hide_command>) change = look_change::hide, r = cmd.hidden;
                if constexpr (std::is_same_v<T, as_command>) r = cmd.shown;
                change_representations(scene.content, chosen(cmd.selection), r, change, scene.parameters.style);
                hooks.looks_changed();
                return {};
            } else if constexpr (std::is_same_v<T, color_command>) {
                change_colours(scene.content, chosen(cmd.selection), cmd.colour);
                hooks.looks_changed();
                return {};
            } else if constexpr (std::is_same_v<T, select_command>) {
                std::vector<std::uint32_t> serials = chosen(cmd.selection);
                // The count is taken before `serials` is moved into the map. An existing name is
                // overwritten.
                const std::size_t n = serials.size();
                scene.selections[cmd.name] = std::move(serials);
                return cmd.name + ": " + atoms_text(n);
            } else if constexpr (std::is_same_v<T, count_command>) {
                return atoms_text(chosen(cmd.selection).size());
            } else if constexpr (std::is_same_v<T, center_command>) {
                place(cmd.selection, false, nullptr);
                return {};
            } else if constexpr (std::is_same_v<T, zoom_command>) {
                place(cmd.selection, true, nullptr);
                return {};
            } else if constexpr (std::is_same_v<T, orient_command>) {
                // The longest axis of the atoms across, the next up, the
                // shortest towards the viewer.
                const std::vector<std::uint32_t> serials = chosen(cmd.selection);
                if (serials.empty()) throw std::runtime_error("the selection holds no atoms");
                const auto& atoms = scene.content.models[scene.shown_model].atoms;
                double mean[3] = {0, 0, 0};
                for (const std::uint32_t s : serials) {
                    const atom& a = atoms.at(s);
                    mean[0] += a.x, mean[1] += a.y, mean[2] += a.z;
                }
                for (double& m : mean) m /= static_cast<double>(serials.size());
                // This is the unnormalized scatter matrix; dividing by the count would change the
                // eigenvalues but not the eigenvectors or their order.
                std::array<std::array<double, 3>, 3> cov{};
                for (const std::uint32_t s : serials) {
                    const atom& a = atoms.at(s);
                    const double d[3] = {a.x - mean[0], a.y - mean[1], a.z - mean[2]};
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) cov[i][j] += d[i] * d[j];
                }
                const auto axes = principal_axes(cov);
                const vec3 x{static_cast<float>(axes[0][0]), static_cast<float>(axes[0][1]),
                             static_cast<float>(axes[0][2])};
                const vec3 y{static_cast<float>(axes[1][0]), static_cast<float>(axes[1][1]),
                             static_cast<float>(axes[1][2])};
                // The third row is cross(x, y) rather than the third eigenvector, so the rows
                // always form a right-handed rotation with determinant +1.
                const quaternion q = quaternion_of_rows({x, y, cross(x, y)});
                // `place` evaluates the selection again and fits the zoom under the new rotation.
                place(cmd.selection, true, &q);
                return {};
            } else if constexpr (std::is_same_v<T, turn_command>) {
                // Any axis character other than 'x' or 'y' turns about z.
                const vec3 axis = cmd.axis == 'x' ? vec3{1, 0, 0} : cmd.axis == 'y' ? vec3{0, 1, 0} : vec3{0, 0, 1};
                constexpr double radians_per_degree = 3.14159265358979323846 / 180;
                camera_pose pose = scene.pose;
                // The turn is multiplied on the left, so it is applied after the current rotation.
                pose.rotation = from_axis_angle(axis, static_cast<float>(cmd.degrees * radians_per_degree)) *
                                pose.rotation;
                // Renormalizing stops float error from building up over repeated turns.
                normalize(pose.rotation);
                hooks.set_pose(pose, false);
                scene.pose = pose;
                return {};
            } else if constexpr (std::is_same_v<T, reset_command>) {
                camera_pose pose;
                // Every other field keeps its default from camera_pose, including centre, pan and
                // zoom.
                pose.rotation = initial_rotation();
                hooks.set_pose(pose, false);
                scene.pose = pose;
                return {};
            } else if constexpr (std::is_same_v<T, model_command>) {
                // Looks the model up by its number in the file, not by its position in the list.
                const std::optional<std::size_t> index = find_model(scene.content, cmd.number);
                if (!index)
                    throw std::runtime_error("no model " + std::to_string(cmd.number) + "; the models are " +
                                             model_numbers_text(scene.content));
                // Drops the cached atoms before the model changes, so the next selection is
                // evaluated on the new model.
                forget();
                hooks.show_model(*index);
                scene.shown_model = *index;
                return {};
            } else if constexpr (std::is_same_v<T, set_command>) {
                if (is_filter_setting(cmd.parameter)) {
                    // With no models the chain list is empty; `set` is the one command allowed in
                    // that state.
                    const std::vector<std::string> chains =
                        scene.content.models.empty()
                            ? std::vector<std::string>{}
                            : chains_of(molecule_of_model(scene.content, scene.shown_model));
                    // The change is made on a copy, so a refused value leaves scene.filter
                    // untouched.
                    atom_filter next = scene.filter;
                    try {
                        set_filter_setting(next, cmd.parameter, cmd.value, chains);
                    } catch (const std::invalid_argument& e) {
                        throw std::runtime_error(e.what());
                    }
                    // Setting a value the filter already holds fires no hook.
                    if (next == scene.filter) return {};
                    scene.filter = std::move(next);
                    hooks.filter_changed();
                    return {};
                }
                render_parameters next = scene.parameters;
                try {
                    set_parameter(next, cmd.parameter, cmd.value);
                } catch (const std::invalid_argument& e) {
                    throw std::runtime_error(e.what());
                }
                // Naming the style counts even when the value is unchanged, because it makes every
                // atom follow the style again. The colour mode is accepted under either spelling.
                const bool style_chosen = next.style != scene.parameters.style ||
                                          cmd.parameter == "style";
                const bool colours_chosen = next.color_mode != scene.parameters.color_mode ||
                                            cmd.parameter == "color_mode" || cmd.parameter == "color-mode";
                scene.parameters = next;
                // A style or a colour mode for the whole molecule: every atom
                // follows it again.
                if (style_chosen) follow_style(scene.content);
                if (colours_chosen) follow_colour_mode(scene.content);
                // looks_changed fires before parameters_changed; parameters_changed fires for
                // every successful set.
                if (style_chosen || colours_chosen) hooks.looks_changed();
                hooks.parameters_changed();
                return {};
            } else if constexpr (std::is_same_v<T, view_command>) {
                const frames f = frames_of(scene);
                // With no numbers, the command only reports the current pose as a line of text.
                if (!cmd.numbers) return view_line(scene.pose, f.drawn, f.whole);
                try {
                    // The numbers are read against both frames; scene.pose is assigned before the
                    // hook, without glide.
                    scene.pose = pose_of(*cmd.numbers, f.drawn, f.whole);
                } catch (const std::invalid_argument& e) {
                    throw std::runtime_error(e.what());
                }
                hooks.set_pose(scene.pose, false);
                return {};
            } else if constexpr (std::is_same_v<T, save_command>) {
                hooks.save(cmd);
                return {};
            } else if constexpr (std::is_same_v<T, fetch_command>) {
                hooks.fetch(cmd.id);
                return {};
            }
        },
        c);
}

}  // namespace kesp
