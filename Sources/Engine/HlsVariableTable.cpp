/*
 * Keeps the EXT-X-DEFINE variables of one playlist and substitutes them into later text. define
 * adds a variable from a VALUE, from a definition imported from the master playlist, or from a
 * query parameter of the playlist URL. apply replaces each {$name} it knows, so a variable takes
 * effect only in text applied after its definition.
 */
#include "Engine/HlsParserInternals.h"
#include "Util/ORVLog.h"

#include <algorithm>
#include <cctype>

namespace orlevo::detail::hlsparse {

using namespace std::string_view_literals;

// Text with no variables or no "{$" comes back unchanged, with no copy made.
std::string_view VariableTable::apply(std::string_view text) {
    if (variables_.empty() || text.find("{$") == std::string_view::npos) {
        return text;
    }
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // With a = "xy", "p{$a}q" becomes "pxyq"; an unknown "{$b}" stays as written, and a "{$"
        // with no later '}' copies the rest unchanged. Substituted values are not scanned again.
        const auto open = text.find("{$", at);
        const auto close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const auto name = text.substr(open + 2, close - open - 2);
        const auto found = variables_.find(name);
        if (found != variables_.end()) {
            out.append(found->second);
        } else {
            out.append(text.substr(open, close - open + 1));
        }
        at = close + 1;
        // Output longer than four line lengths abandons the substitution, and the line is returned
        // as it was.
        if (out.size() > 4 * kMaxLineLength) {
            return text;
        }
    }
    // The returned view refers to the copy stored in substituted_, not to a local.
    return substituted_.emplace_back(std::move(out));
}

bool VariableTable::isName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    });
}

void VariableTable::define(std::string_view value, std::size_t lineNumber) {
    constexpr std::size_t kMaxVariables = 1000;
    const auto attributes = parseAttributeList(value);
    std::string_view name = findOrEmpty(attributes, "NAME");
    std::optional<std::string> definition;
    // VALUE counts only together with a NAME; otherwise IMPORT and then QUERYPARAM are tried, and
    // each of those supplies the variable's name itself.
    if (const auto given = find(attributes, "VALUE"); given && !name.empty()) {
        definition = std::string(*given);
    } else if (const auto imported = find(attributes, "IMPORT")) {
        name = *imported;
        if (imports_ != nullptr) {
            if (const auto found = imports_->find(name); found != imports_->end()) {
                definition = found->second;
            }
        }
    } else if (const auto parameter = find(attributes, "QUERYPARAM")) {
        name = *parameter;
        // Without '?', find gives npos and npos + 1 wraps to 0, so query is the whole URL; the
        // loop's own check for '?' then leaves it unread.
        auto query = url_.substr(std::min(url_.size(), url_.find('?') + 1));
        query = query.substr(0, query.find('#'));
        while (!query.empty() && url_.find('?') != std::string_view::npos) {
            const auto item = query.substr(0, query.find('&'));
            const auto equals = item.find('=');
            // Items are split on '&'; an item without '=' defines an empty value.
            if (item.substr(0, equals) == name) {
                definition =
                    std::string(equals == std::string_view::npos ? std::string_view{}
                                                                 : item.substr(equals + 1));
                break;
            }
            if (item.size() == query.size()) {
                break;
            }
            query.remove_prefix(item.size() + 1);
        }
    }
    if (!definition || !isName(name) || variables_.size() >= kMaxVariables ||
        definition->size() > kMaxLineLength) {
        ORV_LOG_W("line {}: EXT-X-DEFINE without a usable NAME and VALUE (or QUERYPARAM) skipped",
                  lineNumber);
        return;
    }
    // A later definition of the same name replaces the earlier one.
    variables_.insert_or_assign(std::string(name), std::move(*definition));
}

}  // namespace orlevo::detail::hlsparse
