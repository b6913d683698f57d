#pragma once
// The renderers of models shown before, kept with their finished atlases
// while they are few and small, so that stepping back to one is instant.
// Plain C++: the viewer keeps molecule renderers here, tests anything.

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

namespace kesp {

template <typename Renderer>
class finished_models {
public:
    finished_models(std::size_t most_models, std::size_t most_bytes)
        : most_models_(most_models), most_bytes_(most_bytes) {}

    // Keeps the renderer of model `index` (a model's own index, not a
    // place in this list), which costs `bytes`, as the latest; the oldest go
    // while there are too many or they need too much memory. One that alone
    // is too large is let go.
    void keep(std::size_t index, std::unique_ptr<Renderer> renderer, std::size_t bytes) {
        (void)take(index);
        if (renderer == nullptr || bytes > most_bytes_ || most_models_ == 0) return;
        entries_.push_front({index, std::move(renderer), bytes});
        bytes_ += bytes;
        while (entries_.size() > most_models_ || bytes_ > most_bytes_) {
            bytes_ -= entries_.back().bytes;
            entries_.pop_back();
        }
    }

    // The renderer kept for model `index`, which leaves the list; null when
    // there is none.
    std::unique_ptr<Renderer> take(std::size_t index) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->index != index) continue;
            std::unique_ptr<Renderer> found = std::move(it->renderer);
            bytes_ -= it->bytes;
            entries_.erase(it);
            return found;
        }
        return nullptr;
    }

    // Drops them all (renderers of GL objects: with their context current).
    void clear() {
        entries_.clear();
        bytes_ = 0;
    }

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    bool holds(std::size_t index) const {
        for (const entry& e : entries_)
            if (e.index == index) return true;
        return false;
    }

private:
    struct entry {
        std::size_t index;
        std::unique_ptr<Renderer> renderer;
        std::size_t bytes;
    };
    std::deque<entry> entries_;  // latest first
    std::size_t bytes_ = 0;
    std::size_t most_models_;
    std::size_t most_bytes_;
};

}  // namespace kesp
