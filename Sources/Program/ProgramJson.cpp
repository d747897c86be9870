/*
 * Wraps nlohmann parsing and dumping so that callers get a Result carrying an ORVDecodingError
 * instead of an exception, and text output that tolerates bad UTF-8.
 */
#include "Program/ProgramJson.h"

#include <orlevo/Client/ORVDecodingError.h>

#include <fmt/format.h>

namespace orlevo::detail {

namespace {

// Both parse functions fail with this same message, which carries no position or reason.
Result<nlohmann::json> notJson() {
    return Result<nlohmann::json>::failure(
        makeORVError(ORVDecodingError("The given data was not valid JSON.")));
}

}  // namespace

Result<nlohmann::json> parseJsonText(std::string_view jsonText) {
    // With exceptions disabled, a syntax error yields a discarded value instead of throwing.
    auto parsed = nlohmann::json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return notJson();
    }
    return Result<nlohmann::json>::success(std::move(parsed));
}

Result<nlohmann::json> parseShapedJsonText(std::string_view jsonText, const JsonShape& shape) {
    auto parsed = parseShapedJson(jsonText, shape);
    if (!parsed) {
        return notJson();
    }
    return Result<nlohmann::json>::success(std::move(*parsed));
}

std::string dumpJsonText(const nlohmann::ordered_json& value) {
    // The indent of -1 gives compact output, non-ASCII is left unescaped, and invalid UTF-8 is
    // replaced with U+FFFD.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orlevo::detail
