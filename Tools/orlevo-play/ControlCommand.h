// ControlCommand: one line of orlevo-play's --control channel, read into a command or
// refused with the reason the reply carries. Replies are one JSON line each:
//
//   {"reply": "<command>", "ok": true}
//   {"reply": "<command>", "ok": false, "error": "..."}
//
// ("reply" is "?" when the line named no command).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace orlevo::play {

struct ControlCommand {
    enum class Kind { load, unload, play, pause, seek, timeShift, setMaxBitrate, quit };
    Kind kind = Kind::quit;
    /// load: a manifest URL, or a media id resolved through the backend.
    std::optional<std::string> url;
    std::optional<std::string> mediaId;
    bool live = false;
    /// seek: the target; timeShift: the offset from the live edge (seconds).
    double seconds = 0;
    /// setMaxBitrate.
    std::uint64_t bitsPerSecond = 0;
};

struct ControlRefusal {
    /// The command named on the line, or "?".
    std::string command;
    std::string error;
};

/// The command on `line`, or why it cannot be run.
[[nodiscard]] std::variant<ControlCommand, ControlRefusal> parseControlCommand(
    const std::string& line);

/// The command's name as replies carry it.
[[nodiscard]] const char* controlCommandName(ControlCommand::Kind kind);

/// {"reply": command, "ok": true} or with "ok": false and the error.
[[nodiscard]] nlohmann::json controlReply(const std::string& command,
                                          const std::optional<std::string>& error = std::nullopt);

}  // namespace orlevo::play
