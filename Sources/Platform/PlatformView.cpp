#include <orlevo/Platform/PlatformView.h>

#include <algorithm>
#include <utility>

namespace orlevo {

namespace {

struct Span {
    double origin;
    double length;
};

// One axis of autoresizing: the superview's length went from `oldLength` to
// `newLength`; the change is shared by the flexible parts (leading margin, size,
// trailing margin) in proportion to their current lengths, or equally when those
// are all zero. With no flexible part the view keeps its origin and size.
Span resizeAlongAxis(Span view, double boundsOrigin, double oldLength, double newLength,
                     bool flexibleLead, bool flexibleSize, bool flexibleTrail) {
    const double delta = newLength - oldLength;
    const int flexibleParts = int{flexibleLead} + int{flexibleSize} + int{flexibleTrail};
    if (delta == 0 || flexibleParts == 0) {
        return view;
    }
    const double lead = std::max(0.0, view.origin - boundsOrigin);
    const double size = std::max(0.0, view.length);
    const double trail = std::max(0.0, oldLength - (view.origin - boundsOrigin) - view.length);
    const double total =
        (flexibleLead ? lead : 0.0) + (flexibleSize ? size : 0.0) + (flexibleTrail ? trail : 0.0);
    auto share = [&](bool flexible, double length) {
        if (!flexible) {
            return 0.0;
        }
        return total > 0 ? delta * (length / total) : delta / flexibleParts;
    };
    return Span{view.origin + share(flexibleLead, lead),
                std::max(0.0, view.length + share(flexibleSize, size))};
}

}  // namespace

PlatformView::PlatformView(ViewRect frame, std::shared_ptr<VideoLayer> videoLayer)
    : frame_(frame), videoLayer_(std::move(videoLayer)) {}

// Subviews that outlive this view see its weak reference expire: nothing to undo.
PlatformView::~PlatformView() = default;

void PlatformView::setFrame(ViewRect frame) {
    const ViewRect oldBounds = bounds();
    frame_ = frame;
    resizeSubviews(oldBounds);
}

ViewRect PlatformView::bounds() const noexcept {
    return ViewRect{boundsX_, boundsY_, frame_.width, frame_.height};
}

void PlatformView::setBounds(ViewRect bounds) {
    const ViewRect oldBounds = this->bounds();
    boundsX_ = bounds.x;
    boundsY_ = bounds.y;
    frame_.width = bounds.width;
    frame_.height = bounds.height;
    resizeSubviews(oldBounds);
}

bool PlatformView::addSubview(std::shared_ptr<PlatformView> view) {
    if (!view) {
        return false;
    }
    const std::shared_ptr<PlatformView> self = weak_from_this().lock();
    if (!self) {
        return false;
    }
    for (std::shared_ptr<PlatformView> ancestor = self; ancestor;
         ancestor = ancestor->superview()) {
        if (ancestor == view) {
            return false;
        }
    }
    view->removeFromSuperview();
    view->superview_ = self;
    subviews_.push_back(std::move(view));
    return true;
}

void PlatformView::bringSubviewToFront(const std::shared_ptr<PlatformView>& view) {
    auto found = std::find(subviews_.begin(), subviews_.end(), view);
    if (found != subviews_.end()) {
        std::rotate(found, std::next(found), subviews_.end());
    }
}

void PlatformView::removeFromSuperview() {
    const std::shared_ptr<PlatformView> parent = superview_.lock();
    superview_.reset();
    if (!parent) {
        return;
    }
    // The parent may hold the last reference to this view: keep it alive until
    // the erase has finished.
    const std::shared_ptr<PlatformView> self = weak_from_this().lock();
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
}

void PlatformView::resizeSubviews(const ViewRect& oldBounds) {
    const ViewRect newBounds = bounds();
    if (oldBounds.width == newBounds.width && oldBounds.height == newBounds.height) {
        return;
    }
    // A subview's own layout may reorder or remove siblings: walk a snapshot.
    const auto snapshot = subviews_;
    for (const auto& subview : snapshot) {
        subview->followSuperviewResize(oldBounds, newBounds);
    }
}

void PlatformView::followSuperviewResize(const ViewRect& oldBounds, const ViewRect& newBounds) {
    const ViewAutoresizing mask = autoresizingMask_;
    const Span horizontal =
        resizeAlongAxis(Span{frame_.x, frame_.width}, oldBounds.x, oldBounds.width, newBounds.width,
                        hasFlags(mask, ViewAutoresizing::flexibleLeftMargin),
                        hasFlags(mask, ViewAutoresizing::flexibleWidth),
                        hasFlags(mask, ViewAutoresizing::flexibleRightMargin));
    const Span vertical =
        resizeAlongAxis(Span{frame_.y, frame_.height}, oldBounds.y, oldBounds.height,
                        newBounds.height, hasFlags(mask, ViewAutoresizing::flexibleTopMargin),
                        hasFlags(mask, ViewAutoresizing::flexibleHeight),
                        hasFlags(mask, ViewAutoresizing::flexibleBottomMargin));
    setFrame(ViewRect{horizontal.origin, vertical.origin, horizontal.length, vertical.length});
}

}  // namespace orlevo
