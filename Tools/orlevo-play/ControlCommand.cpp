/*
 * Reads one control line into a ControlCommand or a ControlRefusal, and builds the JSON reply. A
 * line must be a JSON object whose "command" text matches a name in kNames. Each kind then checks
 * its own fields, and the first failed check decides the refusal text. The same table turns a kind
 * back into its reply name.
 */
#include "ControlCommand.h"

#include <array>
#include <cmath>
#include <utility>

namespace orlevo::play {
namespace {

using nlohmann::json;
using Kind = ControlCommand::Kind;

// Pairs each Kind with its wire name. Parsing matches names exactly, case included, and
// controlCommandName reads the table the other way.
constexpr std::array<std::pair<Kind, const char*>, 8> kNames = {{
    {Kind::load, "load"},
    {Kind::unload, "unload"},
    {Kind::play, "play"},
    {Kind::pause, "pause"},
    {Kind::seek, "seek"},
    {Kind::timeShift, "timeShift"},
    {Kind::setMaxBitrate, "setMaxBitrate"},
    {Kind::quit, "quit"},
}};

// Gives a double only when the field is present, numeric and finite. Missing, non-numeric, NaN or
// infinite values all give nullopt, so seek and timeShift refuse them alike.
std::optional<double> finiteNumber(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

const char* controlCommandName(Kind kind) {
    for (const auto& [candidate, name] : kNames) {
        if (candidate == kind) {
            return name;
        }
    }
    // Reached only for a Kind value outside the table.
    return "?";
}

json controlReply(const std::string& command, const std::optional<std::string>& error) {
    // "error" is added only when ok is false, so a success reply carries exactly two keys.
    json reply = {{"reply", command}, {"ok", !error.has_value()}};
    if (error) {
        reply["error"] = *error;
    }
    return reply;
}

std::variant<ControlCommand, ControlRefusal> parseControlCommand(const std::string& line) {
    // With exceptions turned off, malformed text yields a discarded value instead of throwing, so
    // bad input becomes a refusal.
    const json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return ControlRefusal{"?", "expected one JSON object per line"};
    }
    const auto named = object.find("command");
    if (named == object.end() || !named->is_string()) {
        return ControlRefusal{"?", "expected a \"command\" text"};
    }
    const std::string name = named->get<std::string>();
    ControlCommand command;
    bool known = false;
    for (const auto& [kind, candidate] : kNames) {
        if (name == candidate) {
            command.kind = kind;
            known = true;
        }
    }
    if (!known) {
        return ControlRefusal{name, "unknown command"};
    }
    const auto refuse = [&name](std::string error) {
        return ControlRefusal{name, std::move(error)};
    };
    switch (command.kind) {
        case Kind::load: {
            const auto url = object.find("url");
            const auto mediaId = object.find("mediaId");
            const bool hasUrl = url != object.end();
            const bool hasMediaId = mediaId != object.end();
            // Exactly one of the two keys must be present; both or neither are refused.
            // {"command":"load","mediaId":"m1"} sets mediaId and leaves url empty.
            if (hasUrl == hasMediaId) {
                return refuse("load expects either \"url\" or \"mediaId\"");
            }
            if ((hasUrl && !url->is_string()) || (hasMediaId && !mediaId->is_string())) {
                return refuse("load expects \"url\" or \"mediaId\" as text");
            }
            const auto live = object.find("live");
            if (live != object.end() && !live->is_boolean()) {
                return refuse("\"live\" expects true or false");
            }
            // live is false when the key is absent.
            command.live = live != object.end() && live->get<bool>();
            if (hasUrl) {
                command.url = url->get<std::string>();
            } else {
                command.mediaId = mediaId->get<std::string>();
            }
            break;
        }
        case Kind::seek:
        case Kind::timeShift: {
            // {"command":"seek","time":42.5} sets seconds to 42.5. A timeShift line fills the same
            // field from "offset".
            const char* field = command.kind == Kind::seek ? "time" : "offset";
            const auto value = finiteNumber(object, field);
            if (!value) {
                return refuse(std::string(name) + " expects \"" + field + "\" as a number");
            }
            command.seconds = *value;
            break;
        }
        case Kind::setMaxBitrate: {
            const auto value = object.find("bitsPerSecond");
            // Only integers 0 or above pass. 1.5 is refused as not an integer and -1 as negative,
            // while a large positive value arrives unsigned and passes.
            if (value == object.end() || !value->is_number_integer() ||
                (value->is_number_integer() && !value->is_number_unsigned() &&
                 value->get<std::int64_t>() < 0)) {
                return refuse(
                    "setMaxBitrate expects \"bitsPerSecond\" as a whole number, 0 or more");
            }
            command.bitsPerSecond = value->get<std::uint64_t>();
            break;
        }
        // These kinds carry no fields. Extra keys are ignored here, as they are for every kind.
        case Kind::unload:
        case Kind::play:
        case Kind::pause:
        case Kind::quit:
            break;
    }
    return command;
}

}  // namespace orlevo::play
