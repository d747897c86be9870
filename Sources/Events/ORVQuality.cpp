/*
 * Constructs the quality value types: a video quality hands identifier, label, bitrate and
 * optional codec to its base and adds a width and a height.
 */
#include <orlevo/Events/ORVQuality.h>
#include <orlevo/Events/ORVVideoQuality.h>

#include <utility>

ORVQuality::ORVQuality(std::string identifier, std::string label, std::uint64_t bitrate,
                       std::optional<std::string> codec)
    : identifier_(std::move(identifier)),
      label_(std::move(label)),
      bitrate_(bitrate),
      codec_(std::move(codec)) {}

// Width and height are both unsigned 64-bit and stored as given, so swapping them compiles
// silently.
ORVVideoQuality::ORVVideoQuality(std::string identifier, std::string label, std::uint64_t bitrate,
                                 std::optional<std::string> codec, std::uint64_t width,
                                 std::uint64_t height)
    : ORVQuality(std::move(identifier), std::move(label), bitrate, std::move(codec)),
      width_(width),
      height_(height) {}
