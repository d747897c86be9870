// ORVVideoQuality: one video encoding of the loaded source, with its picture size.
// Immutable, held as std::shared_ptr<const ORVVideoQuality>; any thread may read it.
#pragma once

#include <orlevo/Events/ORVQuality.h>

#include <cstdint>
#include <optional>
#include <string>

/// One video encoding of the loaded source, with its picture size. Immutable, held as
/// `std::shared_ptr<const ORVVideoQuality>`; any thread may read it.
class ORVVideoQuality : public ORVQuality {
public:
    /// Built by the library from the engine's quality.
    ORVVideoQuality(std::string identifier, std::string label, std::uint64_t bitrate,
                    std::optional<std::string> codec, std::uint64_t width, std::uint64_t height);

    /// Picture width in pixels.
    [[nodiscard]] std::uint64_t width() const { return width_; }
    /// Picture height in pixels.
    [[nodiscard]] std::uint64_t height() const { return height_; }

private:
    std::uint64_t width_;
    std::uint64_t height_;
};
