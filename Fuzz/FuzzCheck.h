// Helpers shared by the fuzz programs: an invariant check that stops the run with a
// message (libFuzzer then saves the input), and a splitter that cuts one fuzz input
// into the several texts an operation takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace orlevo::detail {

/// Aborts with `what` when `condition` does not hold.
inline void fuzzCheck(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

inline std::string_view fuzzText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// The input cut at each `separator` into at most `count` pieces; the last piece keeps
/// the rest (separators included). Missing pieces are empty.
inline std::vector<std::string_view> splitFuzzInput(std::string_view text, char separator,
                                                    std::size_t count) {
    std::vector<std::string_view> pieces;
    pieces.reserve(count);
    while (pieces.size() + 1 < count) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    pieces.push_back(text);
    pieces.resize(count);
    return pieces;
}

}  // namespace orlevo::detail
