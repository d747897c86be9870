/*
 * Turns a source configuration to and from JSON text. decode parses once, runs a second SAX pass
 * only to recover the parser's error text, then reads members through a Decoder that keeps the
 * first error and turns every later read into a no-op. Nested objects are read with the Decoder's
 * prefix set, so messages carry dotted paths such as cdnOptions.cdnFailoverPercent. Unknown
 * members are ignored; absent or null optional members leave fields unset. encode writes only
 * fields that are set, in a fixed key order, and gives nullopt when the result cannot be written
 * as JSON.
 */
#include <orlevo/Client/ORVDecodingError.h>
#include <orlevo/Configuration/ORVSourceConfiguration.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <utility>

using namespace orlevo;

namespace {

using Json = nlohmann::json;

/// How a decoder message names a JSON value's kind.
const char* kindName(const Json& value) {
    // Both integer kinds read as an integer, since the parser stores a non-negative integer as
    // unsigned and a negative one as signed; binary and discarded fall through to the generic
    // wording.
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "an unknown value";
}

/// Collects the parser's own explanation when the text is not JSON; accepts everything else.
class ParseErrorCapture final : public nlohmann::json_sax<Json> {
public:
    // Every value event returns true so the pass runs on to the first syntax error; the values
    // themselves are dropped.
    bool null() override { return true; }
    bool boolean(bool /*value*/) override { return true; }
    bool number_integer(number_integer_t /*value*/) override { return true; }
    bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
    bool string(string_t& /*value*/) override { return true; }
    bool binary(binary_t& /*value*/) override { return true; }
    bool start_object(std::size_t /*size*/) override { return true; }
    bool key(string_t& /*value*/) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t /*size*/) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/,
                     const nlohmann::json::exception& error) override {
        // Keeps the library's message, which includes where parsing stopped, and returns false to
        // end the pass.
        message = error.what();
        return false;
    }

    std::string message;
};

/// Reads the members of one decoded object; the first failure is kept in `error` and
/// every later read is skipped.
class Decoder {
public:
    // Failure is an error text that is not empty, so every message assigned to error must be
    // non-empty, which each one below is.
    [[nodiscard]] bool failed() const { return !error.empty(); }

    /// The member `key` of `object`, or nullptr when it is missing or null.
    static const Json* member(const Json& object, const char* key) {
        const auto found = object.find(key);
        // Null counts as absent, so {"title": null} leaves title unset exactly like a missing key.
        if (found == object.end() || found->is_null()) {
            return nullptr;
        }
        return &*found;
    }

    void optionalBool(const Json& object, const char* key, std::optional<bool>& out) {
        const Json* value = member(object, key);
        // Once an earlier read has failed, this read neither records a mismatch nor writes out, so
        // the first error is the one reported.
        if (failed() || value == nullptr) {
            return;
        }
        if (!value->is_boolean()) {
            mismatch(key, "a boolean", *value);
            return;
        }
        out = value->get<bool>();
    }

    void optionalString(const Json& object, const char* key, std::optional<std::string>& out) {
        const Json* value = member(object, key);
        if (failed() || value == nullptr) {
            return;
        }
        if (!value->is_string()) {
            mismatch(key, "a string", *value);
            return;
        }
        out = value->get<std::string>();
    }

    /// The member `key`, which must be present; records the failure otherwise.
    const Json* required(const Json& object, const char* key) {
        // Unlike member, a present null is returned; callers reject it through their own kind
        // check, e.g. "startOffset": null fails as Expected a number for key
        // "sourceOptions.startOffset" but found null.
        if (failed()) {
            return nullptr;
        }
        const auto found = object.find(key);
        if (found == object.end()) {
            error = "Missing required key \"" + path(key) + "\".";
            return nullptr;
        }
        return &*found;
    }

    /// An object-valued member, or nullptr when absent or on failure.
    const Json* optionalObject(const Json& object, const char* key) {
        const Json* value = member(object, key);
        if (failed() || value == nullptr) {
            return nullptr;
        }
        if (!value->is_object()) {
            mismatch(key, "an object", *value);
            return nullptr;
        }
        return value;
    }

    /// An integer-valued member in [min, max]; a number with a fraction is not an integer,
    /// one with an integral value (2.0) is.
    std::optional<std::int64_t> integerInRange(const char* key, const Json& value, std::int64_t min,
                                               std::int64_t max, const char* rangeText) {
        // Handles each numeric kind the parser produces: 3 arrives unsigned and is checked only
        // against max; -1 arrives signed and fails min; 2.0 arrives as a float, survives trunc and
        // returns 2; 2.5 fails as not an integer.
        if (!value.is_number()) {
            mismatch(key, "an integer", value);
            return std::nullopt;
        }
        bool inRange = false;
        std::int64_t result = 0;
        if (value.is_number_unsigned()) {
            const auto raw = value.get<std::uint64_t>();
            inRange = raw <= static_cast<std::uint64_t>(max);
            result = static_cast<std::int64_t>(raw);
        } else if (value.is_number_integer()) {
            result = value.get<std::int64_t>();
            inRange = result >= min && result <= max;
        } else {
            const double raw = value.get<double>();
            // A fractional or non-finite value is reported with the value itself rather than its
            // kind, e.g. Expected an integer for key "cdnOptions.cdnFailoverPercent" but found
            // 2.5.
            if (!std::isfinite(raw) || std::trunc(raw) != raw) {
                error = "Expected an integer for key \"" + path(key) + "\" but found " +
                        value.dump() + ".";
                return std::nullopt;
            }
            inRange = raw >= static_cast<double>(min) && raw <= static_cast<double>(max);
            // The double is cast only when in range, because converting a double outside the int64
            // range is undefined behaviour.
            result = inRange ? static_cast<std::int64_t>(raw) : 0;
        }
        if (!inRange) {
            // For example 300 under cdnFailoverPercent gives Value 300 for key
            // "cdnOptions.cdnFailoverPercent" is outside 0-255.
            error = "Value " + value.dump() + " for key \"" + path(key) + "\" is outside " +
                    rangeText + ".";
            return std::nullopt;
        }
        return result;
    }

    void mismatch(const char* key, const char* expected, const Json& found) {
        // Names the found kind, not the value, e.g. "but found a string."
        error = std::string("Expected ") + expected + " for key \"" + path(key) + "\" but found " +
                kindName(found) + ".";
    }

    std::string path(const std::string& key) const {
        // Joins with a dot only below the top level: prefix "sourceOptions" and key "startOffset"
        // give "sourceOptions.startOffset".
        return prefix.empty() ? key : prefix + "." + key;
    }

    /// Dotted path of the object being read ("" at the top level).
    std::string prefix;
    std::string error;
};

// startOffset is required and may be any JSON number, fractional or not; the timeline reference is
// optional, but when present must be an integer 0-2 before ORVTimelineReferencePointFromRaw maps
// it.
std::optional<ORVSourceOptions> decodeSourceOptions(Decoder& decoder, const Json& object) {
    const Json* startOffset = decoder.required(object, "startOffset");
    if (startOffset == nullptr) {
        return std::nullopt;
    }
    if (!startOffset->is_number()) {
        decoder.mismatch("startOffset", "a number", *startOffset);
        return std::nullopt;
    }
    std::optional<ORVTimelineReferencePoint> reference;
    if (const Json* raw = Decoder::member(object, "startOffsetTimelineReference")) {
        const auto value =
            decoder.integerInRange("startOffsetTimelineReference", *raw, 0, 2, "0-2");
        if (!value) {
            return std::nullopt;
        }
        reference = ORVTimelineReferencePointFromRaw(*value);
    }
    // get<double> also converts integer kinds, so a startOffset of 10 reads as 10.0.
    return ORVSourceOptions(startOffset->get<double>(), reference);
}

// Reads cdnTokens, cdnFailoverPercent and midStreamFailover in that order, stops at the first
// problem and returns options only when all three passed.
std::optional<ORVCdnOptions> decodeCdnOptions(Decoder& decoder, const Json& object) {
    const Json* tokens = decoder.required(object, "cdnTokens");
    if (tokens == nullptr) {
        return std::nullopt;
    }
    if (!tokens->is_object()) {
        decoder.mismatch("cdnTokens", "an object", *tokens);
        return std::nullopt;
    }
    ORVCdnOptions options;
    for (const auto& [name, value] : tokens->items()) {
        if (!value.is_string()) {
            // A bad token is reported under its own name, so a token named edge holding 5 gives
            // Expected a string for key "cdnOptions.cdnTokens.edge" but found an integer.
            decoder.mismatch(("cdnTokens." + name).c_str(), "a string", value);
            return std::nullopt;
        }
        options.cdnTokens.emplace(name, value.get<std::string>());
    }
    const Json* percent = decoder.required(object, "cdnFailoverPercent");
    if (percent == nullptr) {
        return std::nullopt;
    }
    const auto value = decoder.integerInRange("cdnFailoverPercent", *percent, 0, 255, "0-255");
    if (!value) {
        return std::nullopt;
    }
    // The 0-255 check above makes this narrowing cast lossless.
    options.cdnFailoverPercent = static_cast<std::uint8_t>(*value);
    std::optional<bool> midStream;
    decoder.optionalBool(object, "midStreamFailover", midStream);
    if (decoder.failed()) {
        return std::nullopt;
    }
    // Absent or null means off, matching encode, which writes the member only when it is on.
    options.midStreamFailover = midStream.value_or(false);
    return options;
}

// All seven members are optional strings, so an empty object yields an analytics configuration
// with nothing set; a wrong kind is left in the decoder, where nested sees it.
ORVAnalyticsConfiguration decodeAnalytics(Decoder& decoder, const Json& object) {
    ORVAnalyticsConfiguration analytics;
    decoder.optionalString(object, "experimentName", analytics.experimentName);
    decoder.optionalString(object, "customerUserId", analytics.customerUserId);
    decoder.optionalString(object, "customData1", analytics.customData1);
    decoder.optionalString(object, "customData2", analytics.customData2);
    decoder.optionalString(object, "customData3", analytics.customData3);
    decoder.optionalString(object, "customData4", analytics.customData4);
    decoder.optionalString(object, "customData5", analytics.customData5);
    return analytics;
}

/// Decodes the nested object under `key` with `decode`, reporting paths below `key`.
template <typename T, typename DecodeFn>
void nested(Decoder& decoder, const Json& object, const char* key, std::optional<T>& out,
            DecodeFn decode) {
    // An absent or null member leaves out untouched; a member that is not an object fails the
    // whole decode.
    const Json* value = decoder.optionalObject(object, key);
    if (value == nullptr) {
        return;
    }
    // The prefix holds one key rather than a stack, which suffices because these decoders nest
    // only one level.
    decoder.prefix = key;
    std::optional<T> decoded = decode(decoder, *value);
    // Cleared before the check so later top-level reads report plain keys.
    decoder.prefix.clear();
    if (!decoder.failed()) {
        // A failed nested decode leaves out unset; its error still ends decode.
        out = std::move(decoded);
    }
}

// Every decode failure is an ORVDecodingError carrying the message built above.
Result<std::shared_ptr<ORVSourceConfiguration>> decodingFailure(std::string message) {
    return Result<std::shared_ptr<ORVSourceConfiguration>>::failure(
        makeORVError(ORVDecodingError(std::move(message))));
}

void putOptional(nlohmann::ordered_json& object, const char* key,
                 const std::optional<std::string>& value) {
    // An unset value adds no key at all, rather than writing null.
    if (value) {
        object[key] = *value;
    }
}

}  // namespace

// The URL form: isLive is always set here, while mediaId, applicationToken and cdnOptions stay
// unset, so encode writes isLive and sourceUrl but no media members.
ORVSourceConfiguration::ORVSourceConfiguration(
    std::string sourceUrl, bool isLive, std::optional<std::string> title,
    std::optional<ORVSourceOptions> sourceOptions,
    std::optional<ORVAnalyticsConfiguration> analyticsConfiguration)
    : isLive_(isLive),
      sourceUrl_(std::move(sourceUrl)),
      title_(std::move(title)),
      sourceOptions_(sourceOptions),
      analyticsConfiguration_(std::move(analyticsConfiguration)) {}

// The media-id form: sourceUrl stays unset, and isLive is again always set.
ORVSourceConfiguration::ORVSourceConfiguration(
    std::string mediaId, bool isLive, std::optional<std::string> applicationToken,
    std::optional<std::string> title, std::optional<ORVSourceOptions> sourceOptions,
    std::optional<ORVCdnOptions> cdnOptions,
    std::optional<ORVAnalyticsConfiguration> analyticsConfiguration)
    : isLive_(isLive),
      mediaId_(std::move(mediaId)),
      applicationToken_(std::move(applicationToken)),
      title_(std::move(title)),
      sourceOptions_(sourceOptions),
      cdnOptions_(std::move(cdnOptions)),
      analyticsConfiguration_(std::move(analyticsConfiguration)) {}

Result<std::shared_ptr<ORVSourceConfiguration>> ORVSourceConfiguration::decode(
    std::string_view jsonText) {
    // Parsing with exceptions off yields a discarded value on malformed text instead of throwing.
    const Json root = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
    if (root.is_discarded()) {
        ParseErrorCapture capture;
        (void)Json::sax_parse(jsonText.begin(), jsonText.end(), &capture);
        return decodingFailure("The given data was not valid JSON: " + capture.message);
    }
    if (!root.is_object()) {
        // For example a top-level array gives Expected a JSON object but found an array.
        return decodingFailure(std::string("Expected a JSON object but found ") + kindName(root) +
                               ".");
    }

    // Not make_shared: the parameterless constructor is private.
    std::shared_ptr<ORVSourceConfiguration> configuration(new ORVSourceConfiguration());
    // Reads run in this order and the first failure wins, so when both isLive and title have the
    // wrong kind only isLive is reported.
    Decoder decoder;
    decoder.optionalBool(root, "isLive", configuration->isLive_);
    decoder.optionalString(root, "sourceUrl", configuration->sourceUrl_);
    decoder.optionalString(root, "mediaId", configuration->mediaId_);
    decoder.optionalString(root, "applicationToken", configuration->applicationToken_);
    decoder.optionalString(root, "title", configuration->title_);
    nested(decoder, root, "sourceOptions", configuration->sourceOptions_, decodeSourceOptions);
    nested(decoder, root, "cdnOptions", configuration->cdnOptions_, decodeCdnOptions);
    nested(decoder, root, "analyticsConfiguration", configuration->analyticsConfiguration_,
           [](Decoder& d, const Json& object) {
               return std::optional<ORVAnalyticsConfiguration>(decodeAnalytics(d, object));
           });
    if (decoder.failed()) {
        // Nothing partially decoded escapes: on failure the configuration is dropped and only the
        // message is returned.
        return decodingFailure(std::move(decoder.error));
    }
    return Result<std::shared_ptr<ORVSourceConfiguration>>::success(std::move(configuration));
}

std::optional<std::string> ORVSourceConfiguration::encode() const {
    using OrderedJson = nlohmann::ordered_json;
    OrderedJson root = OrderedJson::object();
    // isLive is optional, so a decoded configuration without it encodes without it.
    if (isLive_) {
        root["isLive"] = *isLive_;
    }
    putOptional(root, "sourceUrl", sourceUrl_);
    putOptional(root, "mediaId", mediaId_);
    putOptional(root, "applicationToken", applicationToken_);
    putOptional(root, "title", title_);
    if (sourceOptions_) {
        // A NaN or infinite startOffset makes the whole encoding fail rather than dropping only
        // sourceOptions.
        if (!std::isfinite(sourceOptions_->startOffset)) {
            return std::nullopt;  // JSON has no form for NaN or infinity.
        }
        OrderedJson options = OrderedJson::object();
        options["startOffset"] = sourceOptions_->startOffset;
        if (sourceOptions_->startOffsetTimelineReference) {
            // Writes the enumeration's numeric value, the integer form decode reads back through
            // ORVTimelineReferencePointFromRaw.
            options["startOffsetTimelineReference"] =
                static_cast<std::int32_t>(*sourceOptions_->startOffsetTimelineReference);
        }
        root["sourceOptions"] = std::move(options);
    }
    if (cdnOptions_) {
        OrderedJson tokens = OrderedJson::object();
        for (const auto& [name, value] : cdnOptions_->cdnTokens) {
            tokens[name] = value;
        }
        OrderedJson options = OrderedJson::object();
        options["cdnTokens"] = std::move(tokens);
        // The byte is written as a plain JSON integer, within the 0-255 range decode accepts.
        options["cdnFailoverPercent"] = cdnOptions_->cdnFailoverPercent;
        // Written only when on, so that the encoding of every other configuration stays.
        if (cdnOptions_->midStreamFailover) {
            options["midStreamFailover"] = true;
        }
        root["cdnOptions"] = std::move(options);
    }
    if (analyticsConfiguration_) {
        const auto& analytics = *analyticsConfiguration_;
        OrderedJson object = OrderedJson::object();
        putOptional(object, "experimentName", analytics.experimentName);
        putOptional(object, "customerUserId", analytics.customerUserId);
        putOptional(object, "customData1", analytics.customData1);
        putOptional(object, "customData2", analytics.customData2);
        putOptional(object, "customData3", analytics.customData3);
        putOptional(object, "customData4", analytics.customData4);
        putOptional(object, "customData5", analytics.customData5);
        root["analyticsConfiguration"] = std::move(object);
    }
    try {
        // The strict handler rejects text that is not UTF-8 instead of writing it.
        return root.dump();
    } catch (const nlohmann::json::exception&) {
        // Any library exception from dump ends as nullopt, the same signal as a non-finite
        // startOffset.
        return std::nullopt;
    }
}
