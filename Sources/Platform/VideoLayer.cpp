/*
 * Keeps a video gravity value and tells registered observers each time it is set. Registering
 * takes an id from the shared ObserverList and returns an Observation that holds only a weak
 * pointer to that list plus the id, and unregisters when it is destroyed, moved over or
 * invalidated. postChange delivers to a copy of the entry pointers, skipping entries flagged
 * removed during delivery and stopping once the list itself is gone. Each observer gets the old
 * and new values only as its options ask.
 */
#include <orlevo/Platform/VideoLayer.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace orlevo {

namespace orlevo::detail {

// One registration. Shared between the list and a notification's snapshot, so an
// observer stays alive while it runs even if it removes itself.
struct VideoLayerObserverEntry {
    // Ids start at 1, so 0 never names an entry; a moved-from Observation carries 0, and its
    // remove and contains calls then match nothing.
    std::uint64_t id = 0;
    VideoLayer::ObservationOptions options;
    VideoLayer::Observer observer;
    // Set by ObserverList::remove, so a postChange snapshot that still holds this entry skips it
    // after removal.
    bool removed = false;
};

}  // namespace orlevo::detail

using orlevo::detail::VideoLayerObserverEntry;

struct VideoLayer::ObserverList {
    std::vector<std::shared_ptr<VideoLayerObserverEntry>> entries;
    std::uint64_t nextId = 1;

    // Flags the entry before erasing it, because snapshots may still own it; an unknown or zero id
    // changes nothing.
    void remove(std::uint64_t id) {
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [id](const auto& entry) { return entry->id == id; });
        if (found != entries.end()) {
            (*found)->removed = true;
            entries.erase(found);
        }
    }

    [[nodiscard]] bool contains(std::uint64_t id) const {
        return std::any_of(entries.begin(), entries.end(),
                           [id](const auto& entry) { return entry->id == id; });
    }
};

// A weak pointer, so an Observation that outlives its layer neither keeps the list alive nor
// touches it.
VideoLayer::Observation::Observation(std::weak_ptr<ObserverList> list, std::uint64_t id) noexcept
    : list_(std::move(list)), id_(id) {}

VideoLayer::Observation::~Observation() {
    invalidate();
}

// The source is left with an empty list_ and id 0, so its destructor removes nothing.
VideoLayer::Observation::Observation(Observation&& other) noexcept
    : list_(std::move(other.list_)), id_(std::exchange(other.id_, 0)) {}

VideoLayer::Observation& VideoLayer::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // Drops this object's own registration before taking over the other's, so the old observer
        // is not left registered.
        invalidate();
        list_ = std::move(other.list_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

// list_ is reset and id_ zeroed, so calling this again, or from the destructor afterwards, does
// nothing.
void VideoLayer::Observation::invalidate() noexcept {
    if (auto list = list_.lock()) {
        list->remove(id_);
    }
    list_.reset();
    id_ = 0;
}

// False once the entry was removed, the layer's list is gone, or this object was moved from.
bool VideoLayer::Observation::isValid() const noexcept {
    auto list = list_.lock();
    return list && list->contains(id_);
}

VideoLayer::VideoLayer() : observers_(std::make_shared<ObserverList>()) {}

VideoLayer::~VideoLayer() = default;

void VideoLayer::setVideoGravity(VideoGravity gravity) {
    // Every call posts a change, even when the new gravity equals the old one.
    const VideoGravity old = std::exchange(videoGravity_, gravity);
    postChange(VideoLayerChange{std::string(videoGravityKeyPath), old, gravity});
}

VideoLayer::Observation VideoLayer::observeVideoGravity(ObservationOptions options,
                                                        Observer observer) {
    const std::uint64_t id = observers_->nextId++;
    observers_->entries.push_back(std::make_shared<VideoLayerObserverEntry>(
        VideoLayerObserverEntry{id, options, std::move(observer), false}));
    return Observation(observers_, id);
}

void VideoLayer::postChange(const VideoLayerChange& change) {
    // Observers may add or remove observers, or drop the last owner of this layer:
    // walk a snapshot, touch nothing of `this` once delivery has begun, and stop
    // when the layer is gone.
    const std::weak_ptr<ObserverList> alive = observers_;
    // Copies the shared pointers, so entries erased during delivery stay alive until the loop
    // ends.
    const std::vector<std::shared_ptr<VideoLayerObserverEntry>> snapshot = observers_->entries;
    for (const auto& entry : snapshot) {
        // Expires once the list is destroyed, e.g. when an observer drops the layer's last owner;
        // from then on nothing of this layer may be touched.
        if (alive.expired()) {
            return;
        }
        if (entry->removed || !entry->observer) {
            continue;
        }
        // With options.oldValue false and newValue true, an observer sees no old value and the new
        // gravity.
        VideoLayerChange delivered{change.keyPath,
                                   entry->options.oldValue ? change.oldValue : std::nullopt,
                                   entry->options.newValue ? change.newValue : std::nullopt};
        entry->observer(delivered);
    }
}

// Removed entries are erased at once, so this counts live registrations only.
std::size_t VideoLayer::observerCount() const noexcept {
    return observers_->entries.size();
}

}  // namespace orlevo
