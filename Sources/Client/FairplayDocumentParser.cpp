/*
 * Wraps expat so one key-server reply is parsed in a single call. Each call makes a fresh parser,
 * feeds it in bounded chunks, and hands element and text events to the caller's
 * FairplayDocumentCallbacks through expat's user-data pointer. decodeFairplayBase64 separately
 * cleans and decodes the text the caller collected.
 */
#include "Client/FairplayDocumentParser.h"

#include "Util/Base64.h"

#include <climits>
#include <expat.h>

#include <memory>
#include <string>

namespace orlevo::detail {

namespace {

// Deleter for ParserHandle, so the expat parser is freed on each early return of
// parseFairplayDocument.
struct ParserFree {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** /*attributes*/) {
    const auto& callbacks = *static_cast<const FairplayDocumentCallbacks*>(userData);
    if (callbacks.didStartElement) {
        callbacks.didStartElement(name);
    }
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
    const auto& callbacks = *static_cast<const FairplayDocumentCallbacks*>(userData);
    if (callbacks.didEndElement) {
        callbacks.didEndElement(name);
    }
}

// Expat may split one text run over several calls; zero-length runs are not forwarded.
void XMLCALL onCharacters(void* userData, const XML_Char* text, int length) {
    const auto& callbacks = *static_cast<const FairplayDocumentCallbacks*>(userData);
    if (callbacks.foundCharacters && length > 0) {
        callbacks.foundCharacters(std::string_view(text, static_cast<std::size_t>(length)));
    }
}

bool isBase64Character(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

}  // namespace

bool parseFairplayDocument(std::span<const std::uint8_t> document,
                           const FairplayDocumentCallbacks& callbacks) {
    const ParserHandle parser(XML_ParserCreate(nullptr));
    if (!parser) {
        return false;
    }
    // The handlers read the callbacks only through a const reference, so the const_cast only
    // serves expat's void* user data.
    XML_SetUserData(parser.get(), const_cast<FairplayDocumentCallbacks*>(&callbacks));
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);

    // Feed in pieces expat's int length can hold.
    constexpr std::size_t kChunk = 1U << 20U;
    std::size_t offset = 0;
    // A do-while, so an empty document still gets one final call of size 0. A 2.5 MiB document
    // goes as 1 MiB, 1 MiB, then 0.5 MiB, and only the third call passes XML_TRUE.
    do {
        const std::size_t size = std::min(kChunk, document.size() - offset);
        const bool last = offset + size == document.size();
        const auto* data = reinterpret_cast<const char*>(document.data() + offset);
        if (XML_Parse(parser.get(), data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            return false;
        }
        offset += size;
    } while (offset < document.size());
    return true;
}

std::optional<std::vector<std::uint8_t>> decodeFairplayBase64(std::string_view text) {
    // Keeps only alphabet characters, '=' padding included, so line breaks and spaces inside the
    // element text do not reach base64Decode.
    std::string alphabetOnly;
    alphabetOnly.reserve(text.size());
    for (const char c : text) {
        if (isBase64Character(c)) {
            alphabetOnly.push_back(c);
        }
    }
    return base64Decode(alphabetOnly);
}

}  // namespace orlevo::detail
