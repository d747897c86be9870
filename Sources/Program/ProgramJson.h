// The backend JSON form of programmes and entitlements, over nlohmann::json, for the
// decoders of backend replies that embed them.
//
// Decoding is strict about kinds and lenient about presence (StrictJsonReader): it
// yields the whole value or an ORVDecodingError whose message names the member's key
// path and the problem, never a partial value. `path` is where the value sits in its
// document ("medias[2]") and prefixes the keys in messages; "" for a top-level value.
// Encoding writes members in declaration order, optional ones only when present.
// Pure functions: any thread.
#pragma once

#include "Util/JsonShape.h"

#include <orlevo/ORVProgram.h>
#include <orlevo/ORVProgramEntitlements.h>

#include <nlohmann/json.hpp>

#include <string_view>

namespace orlevo::detail {

[[nodiscard]] Result<ORVProgramEntitlements> decodeProgramEntitlements(const nlohmann::json& value,
                                                                       std::string_view path = {});
[[nodiscard]] nlohmann::ordered_json encodeProgramEntitlements(
    const ORVProgramEntitlements& entitlements);

[[nodiscard]] Result<ORVProgram> decodeProgram(const nlohmann::json& value,
                                               std::string_view path = {});
[[nodiscard]] nlohmann::ordered_json encodeProgram(const ORVProgram& program);

/// What decodeProgramEntitlements and decodeProgram read (JsonShape.h).
[[nodiscard]] const JsonShape& programEntitlementsJsonShape();
[[nodiscard]] const JsonShape& programJsonShape();
/// False only for a value decodeProgram refuses (not an object, or a required member
/// missing or null); a cheap check that never refuses a programme decodeProgram reads.
[[nodiscard]] bool mayDecodeAsProgram(const nlohmann::json& value);

/// Parses `jsonText` without exceptions; a failure carries an ORVDecodingError.
[[nodiscard]] Result<nlohmann::json> parseJsonText(std::string_view jsonText);

/// As parseJsonText, but only what `shape` names is built (JsonShape.h).
[[nodiscard]] Result<nlohmann::json> parseShapedJsonText(std::string_view jsonText,
                                                         const JsonShape& shape);

/// Compact text of `value`; invalid UTF-8 in strings is replaced, never thrown.
[[nodiscard]] std::string dumpJsonText(const nlohmann::ordered_json& value);

}  // namespace orlevo::detail
