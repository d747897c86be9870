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
    /// The entries, in stream order.
    using Entries = std::vector<std::shared_ptr<const ORVMetadaEntry>>;

    /// A list of `entries`.
    explicit ORVMetadata(Entries entries) : entries_(std::move(entries)) {}

    /// The entries, possibly empty.
    [[nodiscard]] const Entries& entries() const { return entries_; }

private:
    Entries entries_;
};
