// URL redaction for messages and log lines.
//
// Manifest and segment URLs carry CDN tokens, session identifiers and sometimes
// user:password pairs; none of that may reach a log line, an error event or a
// support ticket. Redaction keeps what helps a reader (scheme, host, port, path,
// query item names) and replaces query values and user information with "***".
//
// Pure and thread-safe; never fails: a text that is not a URL comes back with only
// its embedded URLs redacted.
#pragma once

#include <string>
#include <string_view>

namespace orlevo::detail {

/// `url` with its user information and every query value replaced by "***"; the
/// fragment is dropped. A text without "scheme://" comes back unchanged.
/// "https://u:p@cdn.example/a/b.m3u8?token=abc&x" -> "https://***@cdn.example/a/b.m3u8?token=***&x"
[[nodiscard]] std::string redactUrl(std::string_view url);

/// `text` with every embedded http(s) URL redacted as redactUrl does; a URL runs to
/// the next blank, quote, '<', '>' or control character.
[[nodiscard]] std::string redactUrlsInText(std::string_view text);

}  // namespace orlevo::detail
