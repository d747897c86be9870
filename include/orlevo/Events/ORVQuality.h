// ORVQuality: the library's description of one encoding of the loaded source.
//
// Built by the library from the engine's qualities and handed to the host as
// std::shared_ptr<const ...>; immutable, so any thread may read it.
// ORVVideoQuality refines it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The library's description of one encoding of the loaded source.
class ORVQuality {
public:
    /// Built by the library from the engine's quality.
    ORVQuality(std::string identifier, std::string label, std::uint64_t bitrate,
               std::optional<std::string> codec);
    virtual ~ORVQuality() = default;

    /// Identifier used to select the quality through the engine.
    [[nodiscard]] const std::string& identifier() const { return identifier_; }
    /// Human-readable name.
    [[nodiscard]] const std::string& label() const { return label_; }
    /// Bits per second.
    [[nodiscard]] std::uint64_t bitrate() const { return bitrate_; }
    /// Codec string, if known.
    [[nodiscard]] const std::optional<std::string>& codec() const { return codec_; }

private:
    std::string identifier_;
    std::string label_;
    std::uint64_t bitrate_;
    std::optional<std::string> codec_;
};
