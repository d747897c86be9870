// ORVMetadata: a list of stream-metadata entries (possibly empty).
// Immutable, held as std::shared_ptr<const ORVMetadata>; any thread may read it.
#pragma once

#include <orlevo/Events/ORVMetadaEntry.h>

#include <memory>
#include <utility>
#include <vector>

/// A list of stream-metadata entries (possibly empty). Immutable, held as
/// `std::shared_ptr<const ORVMetadata>`; any thread may read it.
class ORVMetadata {
public:
    using Entries = std::vector<std::shared_ptr<const ORVMetadaEntry>>;

    explicit ORVMetadata(Entries entries) : entries_(std::move(entries)) {}

    [[nodiscard]] const Entries& entries() const { return entries_; }

private:
    Entries entries_;
};
