#include "Util/JsonShape.h"

#include <utility>
#include <vector>

namespace orlevo::detail {

JsonShape JsonShape::scalar() {
    return JsonShape{};
}

JsonShape JsonShape::object(Members members) {
    JsonShape shape;
    shape.kind_ = Kind::object;
    shape.members_ = std::make_shared<const Members>(std::move(members));
    return shape;
}

JsonShape JsonShape::array(JsonShape element, ElementCheck check) {
    JsonShape shape;
    shape.kind_ = Kind::array;
    shape.element_ = std::make_shared<const JsonShape>(std::move(element));
    shape.check_ = std::move(check);
    return shape;
}

const JsonShape* JsonShape::member(std::string_view key) const {
    if (!members_) {
        return nullptr;
    }
    const auto found = members_->find(key);
    return found == members_->end() ? nullptr : &found->second;
}

namespace {

using Json = nlohmann::json;

// Builds the shaped document from SAX events. Memory stays bounded by what is kept:
// a skipped value, however large or deep, costs one counter.
class ShapedBuilder {
public:
    explicit ShapedBuilder(const JsonShape& shape) : rootShape_(shape) {}

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
        return scalar(Json(value));
    }
    bool string(Json::string_t& value) { return scalar(Json(std::move(value))); }
    bool binary(Json::binary_t& /*value*/) { return true; }  // JSON text has none

    bool start_object(std::size_t /*elements*/) { return open(Json::value_t::object); }
    bool start_array(std::size_t /*elements*/) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        if (skipping_ == 0) {
            Frame& frame = frames_.back();
            frame.memberShape = frame.shape->member(name);
            frame.key = std::move(name);
        }
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) {
        return false;
    }

    Json take() { return std::move(root_); }

private:
    struct Frame {
        Json* value;
        const JsonShape* shape;
        // Objects: the last key, and the shape of its value (null: not read).
        std::string key;
        const JsonShape* memberShape = nullptr;
        // Arrays: an element failed the check; later ones are not kept.
        bool stopped = false;
    };

    // The shape of the value that comes next; null when it is not kept.
    [[nodiscard]] const JsonShape* nextShape() const {
        if (frames_.empty()) {
            return &rootShape_;
        }
        const Frame& frame = frames_.back();
        if (frame.value->is_object()) {
            return frame.memberShape;
        }
        return frame.stopped ? nullptr : &frame.shape->element();
    }

    Json* place(Json value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = frames_.back();
        if (frame.value->is_object()) {
            Json& slot = (*frame.value)[frame.key];
            slot = std::move(value);
            return &slot;
        }
        frame.value->push_back(std::move(value));
        return &frame.value->back();
    }

    // An element of the innermost array is complete.
    void checkElement(const Json& element) {
        if (frames_.empty() || !frames_.back().value->is_array()) {
            return;
        }
        Frame& frame = frames_.back();
        const auto& check = frame.shape->check();
        if (check && !check(element)) {
            frame.stopped = true;
        }
    }

    bool scalar(Json value) {
        if (skipping_ > 0) {
            return true;
        }
        if (nextShape() == nullptr) {
            return true;
        }
        const Json* placed = place(std::move(value));
        checkElement(*placed);
        return true;
    }

    bool open(Json::value_t type) {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        const JsonShape* shape = nextShape();
        if (shape == nullptr) {
            skipping_ = 1;
            return true;
        }
        Json* placed = place(Json(type));
        const bool fits =
            (type == Json::value_t::object && shape->kind() == JsonShape::Kind::object) ||
            (type == Json::value_t::array && shape->kind() == JsonShape::Kind::array);
        if (fits) {
            frames_.push_back(Frame{placed, shape, {}, nullptr, false});
            return true;
        }
        // Kept empty: its kind is all a decoder reports about it.
        checkElement(*placed);
        skipping_ = 1;
        return true;
    }

    bool close() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        const Json* done = frames_.back().value;
        frames_.pop_back();
        checkElement(*done);
        return true;
    }

    const JsonShape& rootShape_;
    Json root_;
    std::vector<Frame> frames_;
    std::size_t skipping_ = 0;
};

}  // namespace

std::optional<nlohmann::json> parseShapedJson(std::string_view text, const JsonShape& shape) {
    ShapedBuilder builder(shape);
    // Same rules as nlohmann::json::parse: strict (nothing after the value), no comments.
    if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
        return std::nullopt;
    }
    return builder.take();
}

}  // namespace orlevo::detail
