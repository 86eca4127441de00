#pragma once

#include <vector>

namespace vantorm {

// Values that only the picture being coded uses, each picture writing them before it reads them:
// a copy of their owner (a state kept to go back to) takes their number, not their values.
template <class T>
struct PictureScratch {
    std::vector<T> values;
    PictureScratch() = default;
    PictureScratch(const PictureScratch& other) : values(other.values.size()) {}
    PictureScratch& operator=(const PictureScratch& other) {
        values.resize(other.values.size());
        return *this;
    }
};

}  // namespace vantorm
