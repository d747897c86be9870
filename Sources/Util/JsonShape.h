// JsonShape: which parts of a JSON document a decoder reads, so that the document can be
// parsed without building the rest.
//
// A backend reply may be up to 64 MiB; built whole as a DOM, a body of "[{},{},...]"
// takes some 40 bytes per input byte. parseShapedJson reads the text once (nlohmann's
// SAX interface) and builds only what the shape names:
// - an object shape keeps the members it lists, each with its own shape, and skips the
//   others;
// - an array shape keeps its elements with the element shape; with an element check, it
//   keeps no element after the first one that fails the check. A check must fail only
//   for elements its decoder refuses: a decoder that stops at the first bad element never
//   reads past it (and keeping more than needed is always safe);
// - a scalar shape keeps a scalar as it is.
// A value of another kind than its shape (an array where a string belongs) is kept as an
// empty container of its kind: enough for a strict decoder to name what it found. So a
// decoder that reads only what its shape lists decodes the shaped document exactly as it
// would the whole one, with the same errors. Syntax is checked over the whole text.
//
// Shapes are immutable values; parsing is pure: any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orlevo::detail {

class JsonShape {
public:
    enum class Kind { scalar, object, array };
    using Members = std::map<std::string, JsonShape, std::less<>>;
    /// False for an element as built that the decoder surely refuses: the array keeps no
    /// element after it.
    using ElementCheck = std::function<bool(const nlohmann::json&)>;

    [[nodiscard]] static JsonShape scalar();
    [[nodiscard]] static JsonShape object(Members members);
    [[nodiscard]] static JsonShape array(JsonShape element, ElementCheck check = {});

    [[nodiscard]] Kind kind() const { return kind_; }
    /// The shape of member `key`; null when the member is not read.
    [[nodiscard]] const JsonShape* member(std::string_view key) const;
    /// Precondition: kind() == array.
    [[nodiscard]] const JsonShape& element() const { return *element_; }
    [[nodiscard]] const ElementCheck& check() const { return check_; }

private:
    Kind kind_ = Kind::scalar;
    std::shared_ptr<const Members> members_;
    std::shared_ptr<const JsonShape> element_;
    ElementCheck check_;
};

/// The document `text` cut down to `shape`; no value when the text is not JSON (the
/// same texts nlohmann::json::parse rejects).
[[nodiscard]] std::optional<nlohmann::json> parseShapedJson(std::string_view text,
                                                            const JsonShape& shape);

}  // namespace orlevo::detail
