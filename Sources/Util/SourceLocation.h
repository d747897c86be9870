// SourceLocation: std::source_location where the standard library provides it, else
// the same four queries built from the compiler's builtins (clang before 15 with
// libstdc++, which has the header but not the builtin it needs). The log macros and
// the main-thread check take their call sites from here.
#pragma once

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>

namespace orlevo::detail {
using SourceLocation = std::source_location;
}  // namespace orlevo::detail

#else
#include <cstdint>

namespace orlevo::detail {

class SourceLocation {
public:
    /// The caller's site: the defaults are evaluated where current() is called.
    static constexpr SourceLocation current(
        const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
        std::uint_least32_t line = __builtin_LINE(),
        std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        SourceLocation site;
        site.file_ = file;
        site.function_ = function;
        site.line_ = line;
        site.column_ = column;
        return site;
    }

    [[nodiscard]] constexpr const char* file_name() const noexcept { return file_; }
    [[nodiscard]] constexpr const char* function_name() const noexcept { return function_; }
    [[nodiscard]] constexpr std::uint_least32_t line() const noexcept { return line_; }
    [[nodiscard]] constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};

}  // namespace orlevo::detail

#endif
