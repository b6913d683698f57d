#pragma once
// The readers' bookkeeping of model numbers: which model has a number, and
// a number that none has yet for a model whose own is taken or missing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace kesp {

class model_numbers {
public:
    std::optional<std::size_t> find(std::int32_t number) const {
        const auto it = index_.find(number);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }

    void add(std::int32_t number, std::size_t index) { index_.emplace(number, index); }

    // The one after the largest, 1 for the first; once INT32_MAX is taken,
    // the lowest free one (a cursor that only rises keeps this linear).
    std::int32_t unused() {
        if (index_.empty()) return 1;
        const std::int32_t largest = index_.rbegin()->first;
        if (largest < INT32_MAX) return largest + 1;
        while (index_.count(cursor_) != 0) ++cursor_;  // fewer models than numbers: ends below INT32_MAX
        return cursor_;
    }

private:
    std::map<std::int32_t, std::size_t> index_;
    std::int32_t cursor_ = INT32_MIN;
};

}  // namespace kesp
