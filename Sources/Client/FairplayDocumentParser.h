// FairplayDocumentParser: runs expat over one FairPlay key-server reply and reports
// element starts, element ends and character data to three callbacks, like an
// event-driven parser delegate. The caller decides what to collect.
//
// Pure machinery, no logging; any thread (each call uses its own expat parser).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orlevo::detail {

struct FairplayDocumentCallbacks {
    std::function<void(std::string_view name)> didStartElement;
    std::function<void(std::string_view name)> didEndElement;
    std::function<void(std::string_view characters)> foundCharacters;
};

/// Parses `document` to its end (or its first error), calling `callbacks` as it goes.
/// Returns whether the document was well-formed XML. Empty callbacks are skipped.
[[nodiscard]] bool parseFairplayDocument(std::span<const std::uint8_t> document,
                                         const FairplayDocumentCallbacks& callbacks);

/// The bytes of base64 `text`, skipping every character outside the base64 alphabet
/// (whitespace, line breaks); absent when what remains is not valid base64.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decodeFairplayBase64(std::string_view text);

}  // namespace orlevo::detail
