// ORVMetadaEntry: one entry of stream metadata (the name is spelled so on purpose:
// hosts use it). Implementations are immutable and held as
// std::shared_ptr<const ORVMetadaEntry>; any thread may read them.
#pragma once

#include <orlevo/Events/ORVMetadataType.h>

/// One entry of stream metadata (the name is spelled so on purpose: hosts use it). Implementations
/// are immutable and held as `std::shared_ptr<const ORVMetadaEntry>`; any thread may read them.
class ORVMetadaEntry {
public:
    virtual ~ORVMetadaEntry() = default;

    /// The entry's format.
    [[nodiscard]] virtual ORVMetadataType metadataType() const = 0;

protected:
    /// For implementations only.
    ORVMetadaEntry() = default;
    /// For implementations only.
    ORVMetadaEntry(const ORVMetadaEntry&) = default;
    /// For implementations only.
    ORVMetadaEntry& operator=(const ORVMetadaEntry&) = default;
};
