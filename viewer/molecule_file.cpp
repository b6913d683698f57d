/*
 * Reads a structure from a path or a stream and turns the reader's report into the words kept in
 * molecule_read's notes. It also sums up one model for the status bar and picks the model a
 * control counting in model numbers should land on.
 */
#include "viewer/molecule_file.hpp"

#include <set>
#include <string_view>

#include "molecule/read_report.hpp"
#include "molecule/structure_file.hpp"

namespace kesp {

namespace {

// Takes the file by value so its content can be moved out rather than copied; the notes are the
// report put into words.
molecule_read words_for(structure_file file) { return {std::move(file.content), report_text(file.report)}; }

}  // namespace

molecule_read read_molecule_file(const std::string& path) { return words_for(read_structure_file(path)); }

molecule_read read_molecule_stream(std::istream& input) { return words_for(read_structure(input)); }

molecule_summary summarize(const structure& content, std::size_t index, const std::string& notes) {
    const model& shown = content.models.at(index);
    std::set<std::string_view> chains;
    // A set of views keeps each chain identifier once; the views point into `shown`'s atoms, which
    // outlive the set.
    for (const auto& [serial, a] : shown.atoms) chains.insert(a.chain);
    // `index + 1` gives the place counted from 1, so model 0 of 3 reads as place 1 of 3.
    return {shown.atoms.size(), chains.size(), notes, shown.number, index + 1, content.models.size()};
}

molecule_summary summarize(const molecule_read& read) { return summarize(read.content, 0, read.notes); }

std::optional<std::size_t> model_for_number(const std::vector<std::int32_t>& numbers, std::int32_t wanted,
                                            std::int32_t previous) {
    std::optional<std::size_t> above, below;  // the nearest numbers beyond `wanted` each way
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::int32_t n = numbers[i];
        // The first model with the number asked for wins, so duplicate numbers give the earlier
        // index.
        if (n == wanted) return i;
        if (n > wanted && (!above || n < numbers[*above])) above = i;
        if (n < wanted && (!below || n > numbers[*below])) below = i;
    }
    // With numbers {1, 2, 5, 7}, moving from 2 to 3 finds no 3, so it goes up to index 2 (model
    // 5); moving from 5 to 4 goes down to index 1 (model 2). An empty list leaves both none.
    if (wanted >= previous) return above ? above : below;
    return below ? below : above;
}

}  // namespace kesp
