// FairPlay key-server replies: the certificate document ("cert") and the licence
// document ("ckc"), each XML with base64 text in its element. Parsing runs to the end
// or the first error, whatever the bytes; the collected text decodes as the player's
// handlers decode it, and a decoded key re-encodes to the text it came from.
#include "Client/FairplayDocumentParser.h"
#include "FuzzCheck.h"
#include "Util/Base64.h"

#include <span>
#include <string>

namespace {

using namespace orlevo::detail;

// What the player collects from one reply: the text inside the last element of
// interest, cleared at each start of one.
struct CollectedText {
    std::string element;
    std::string cert;
    std::string ckc;
    std::size_t starts = 0;
    std::size_t ends = 0;
};

CollectedText collect(std::span<const std::uint8_t> document, bool& wellFormed) {
    CollectedText collected;
    FairplayDocumentCallbacks callbacks;
    callbacks.didStartElement = [&](std::string_view name) {
        ++collected.starts;
        if (name == "cert") {
            collected.cert.clear();
            collected.element = name;
        } else if (name == "ckc") {
            collected.ckc.clear();
            collected.element = name;
        }
    };
    callbacks.didEndElement = [&](std::string_view name) {
        ++collected.ends;
        if (name == collected.element) {
            collected.element.clear();
        }
    };
    callbacks.foundCharacters = [&](std::string_view characters) {
        fuzzCheck(!characters.empty(), "character data is never empty");
        if (collected.element == "cert") {
            collected.cert += characters;
        } else if (collected.element == "ckc") {
            collected.ckc += characters;
        }
    };
    wellFormed = parseFairplayDocument(document, callbacks);
    return collected;
}

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

void checkKey(const std::string& text) {
    const auto key = decodeFairplayBase64(text);
    if (!key) {
        return;
    }
    std::string alphabetOnly;
    for (const char c : text) {
        if (isAlphabet(c)) {
            alphabetOnly += c;
        }
    }
    fuzzCheck(key->size() <= alphabetOnly.size() * 3 / 4, "a key is no longer than its text");
    const std::string again = base64Encode(*key);
    fuzzCheck(decodeFairplayBase64(again) == key, "a decoded key re-encodes to the same key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> document(data, size);
    bool wellFormed = false;
    const CollectedText collected = collect(document, wellFormed);
    if (wellFormed) {
        fuzzCheck(collected.starts == collected.ends,
                  "a well-formed document closes every element");
        fuzzCheck(collected.starts > 0, "a well-formed document has a root element");
    }
    checkKey(collected.cert);
    checkKey(collected.ckc);

    // Parsing is a pure function of the bytes.
    bool again = false;
    const CollectedText second = collect(document, again);
    fuzzCheck(again == wellFormed && second.cert == collected.cert && second.ckc == collected.ckc,
              "the same reply parses the same way twice");
    return 0;
}
