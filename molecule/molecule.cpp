/*
 * Builds a molecule from one model of a structure and formats model numbers for messages. Both
 * molecule_of_model forms check the index first, then pair the chosen model's atoms with the
 * structure-wide bonds, palette and secondary structure.
 */
#include "molecule/molecule.hpp"

#include <algorithm>
#include <stdexcept>

namespace kesp {

namespace {

// Any index at or past the model count throws, so an empty structure rejects index 0 too.
void check_index(const structure& s, std::size_t index) {
    if (index >= s.models.size())
        throw std::out_of_range("model index " + std::to_string(index) + " of " + std::to_string(s.models.size()));
}

}  // namespace

molecule molecule_of_model(const structure& s, std::size_t index) {
    check_index(s, index);
    return {s.models[index].atoms, s.bonds, s.palette, s.secondary_structure};
}

molecule molecule_of_model(structure&& s, std::size_t index) {
    check_index(s, index);
    // The bonds, palette and secondary structure are moved as well, leaving the structure's shared
    // data moved-from for its other models.
    return {std::move(s.models[index].atoms), std::move(s.bonds), std::move(s.palette),
            std::move(s.secondary_structure)};
}

std::optional<std::size_t> find_model(const structure& s, std::int32_t number) {
    for (std::size_t i = 0; i < s.models.size(); ++i)
        if (s.models[i].number == number) return i;
    return std::nullopt;
}

std::string model_numbers_text(const structure& s) {
    std::vector<std::int32_t> numbers;
    numbers.reserve(s.models.size());
    for (const model& m : s.models) numbers.push_back(m.number);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    std::vector<std::string> runs;
    for (std::size_t i = 0; i < numbers.size();) {
        // Widening to 64 bits keeps numbers[j] + 1 from overflowing at INT32_MAX.
        std::size_t j = i;
        while (j + 1 < numbers.size() && static_cast<std::int64_t>(numbers[j + 1]) == std::int64_t{numbers[j]} + 1) ++j;
        std::string run = std::to_string(numbers[i]);
        // Two neighbours read better apart ("1 and 2") than as a run.
        if (j > i + 1) {
            // Numbers 1, 2, 3, 7, 9: the first run ends at j = 2 and gives "1 to 3", and the whole
            // text reads "1 to 3, 7 and 9".
            run += " to " + std::to_string(numbers[j]);
        } else if (j == i + 1) {
            // A pair such as 7, 8 becomes two separate entries, so it reads "7 and 8".
            runs.push_back(run);
            run = std::to_string(numbers[j]);
        }
        runs.push_back(run);
        i = j + 1;
    }
    std::string text;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Only the last entry gets " and "; a single entry gets no separator.
        if (i > 0) text += i + 1 == runs.size() ? " and " : ", ";
        text += runs[i];
    }
    return text;
}

}  // namespace kesp
