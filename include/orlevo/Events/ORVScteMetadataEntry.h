// ORVScteMetadataEntry: one SCTE-35 key with its optional value; its metadataType is
// always `scte35`. Immutable; any thread may read it.
#pragma once

#include <orlevo/Events/ORVMetadaEntry.h>

#include <optional>
#include <string>
#include <utility>

/// One SCTE-35 key with its optional value; its metadataType is always `scte35`. Immutable; any
/// thread may read it.
class ORVScteMetadataEntry : public ORVMetadaEntry {
public:
    /// The entry `key`, with `value` when the stream gives one.
    ORVScteMetadataEntry(std::string key, std::optional<std::string> value)
        : key_(std::move(key)), value_(std::move(value)) {}

    [[nodiscard]] ORVMetadataType metadataType() const override { return ORVMetadataType::scte35; }
    /// The SCTE-35 attribute name.
    [[nodiscard]] const std::string& key() const { return key_; }
    /// The attribute's value; absent when the stream gives none.
    [[nodiscard]] const std::optional<std::string>& value() const { return value_; }

private:
    std::string key_;
    std::optional<std::string> value_;
};
