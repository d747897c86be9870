// VideoLayer: the layer a player view draws its video into, with the video gravity
// (how the picture fills the layer) and observation of gravity changes.
//
// A view that carries video owns its layer through a shared pointer and hands it
// out (PlatformView::videoLayer()). Observers are called with the old and the new
// gravity on every set, also when the value does not change; each registration is
// kept by a move-only Observation that ends it when invalidated or destroyed, and
// may safely outlive the layer.
//
// Threading: main loop only, like every view object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orlevo {

/// How video is fitted into its layer.
enum class VideoGravity : std::int32_t {
    /// Keep proportions and fit inside the layer (letterbox). The default.
    resizeAspect = 0,
    /// Keep proportions and fill the layer, cropping what does not fit.
    resizeAspectFill = 1,
    /// Fill the layer, ignoring proportions.
    resize = 2,
};

/// One change notification. `oldValue` and `newValue` are present only when the
/// observer asked for them and the notification carries them.
struct VideoLayerChange {
    /// The observed property; VideoLayer::videoGravityKeyPath for gravity changes.
    std::string keyPath;
    /// The value before the change, when asked for.
    std::optional<VideoGravity> oldValue;
    /// The value after the change, when asked for.
    std::optional<VideoGravity> newValue;

    friend bool operator==(const VideoLayerChange&, const VideoLayerChange&) = default;
};

/// The layer a player view draws its video into, with the video gravity (how the picture fills the
/// layer) and observation of gravity changes.
class VideoLayer {
    struct ObserverList;

public:
    /// Key path of the video gravity property in change notifications.
    static constexpr std::string_view videoGravityKeyPath = "videoGravity";

    /// Which values an observer wants in its notifications.
    struct ObservationOptions {
        /// Include the previous value.
        bool oldValue = false;
        /// Include the new value.
        bool newValue = false;
    };

    /// Called with each change notification.
    using Observer = std::function<void(const VideoLayerChange&)>;

    /// Keeps one observer registered. Move-only; ends the registration when
    /// invalidated, reassigned or destroyed. Safe to use after the layer is gone.
    class Observation {
    public:
        /// An observation of nothing (not valid).
        Observation() = default;
        ~Observation();
        /// Takes over `other`'s registration; `other` is left invalid.
        Observation(Observation&& other) noexcept;
        /// Ends this registration, then takes over `other`'s.
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;

        /// Removes the observer. An observer removed during a notification is not
        /// called for the rest of it. Idempotent.
        void invalidate() noexcept;
        /// True while the observer is registered and its layer exists.
        [[nodiscard]] bool isValid() const noexcept;

    private:
        friend class VideoLayer;
        Observation(std::weak_ptr<ObserverList> list, std::uint64_t id) noexcept;

        std::weak_ptr<ObserverList> list_;
        std::uint64_t id_ = 0;
    };

    /// A layer with gravity `resizeAspect` and no observers.
    VideoLayer();
    virtual ~VideoLayer();
    VideoLayer(const VideoLayer&) = delete;
    VideoLayer& operator=(const VideoLayer&) = delete;

    /// How the video fills the layer; `resizeAspect` by default.
    [[nodiscard]] VideoGravity videoGravity() const noexcept { return videoGravity_; }
    /// Stores `gravity`, then notifies every observer with the previous and the new
    /// value, even when they are equal.
    void setVideoGravity(VideoGravity gravity);

    /// Registers `observer` for gravity changes; it is called synchronously from
    /// setVideoGravity() and postChange(), in registration order, and not for the
    /// notification under way when it registers. An empty observer is never called.
    [[nodiscard]] Observation observeVideoGravity(ObservationOptions options, Observer observer);

    /// Sends `change` to the observers as it stands, leaving out the values an
    /// observer did not ask for. For layers whose state changes outside
    /// setVideoGravity() (a host's own renderer), and for tests.
    void postChange(const VideoLayerChange& change);

    /// Registered observers.
    [[nodiscard]] std::size_t observerCount() const noexcept;

private:
    VideoGravity videoGravity_ = VideoGravity::resizeAspect;
    std::shared_ptr<ObserverList> observers_;
};

}  // namespace orlevo
