// ORVMetadataEvent: the engine met stream metadata; the base of ORVMetadataParsedEvent.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>
#include <orlevo/Events/ORVMetadata.h>
#include <orlevo/Events/ORVMetadataType.h>

#include <memory>
#include <string_view>

/// The engine met stream metadata; the base of ORVMetadataParsedEvent. Built on the main loop and
/// handed to listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and
/// read it on any thread.
class ORVMetadataEvent : public ORVEvent {
public:
    /// `type` fills `metadataType`. A null `metadata` is stored as an empty list, so
    /// `metadata()` is never null.
    ORVMetadataEvent(std::shared_ptr<const ORVMetadata> metadata, ORVMetadataType type);

    [[nodiscard]] std::string_view eventType() const override;
    /// The entries met; never null, possibly empty.
    [[nodiscard]] const std::shared_ptr<const ORVMetadata>& metadata() const { return metadata_; }
    /// The kind of metadata met (ID3, SCTE-35, date range, or `none`).
    [[nodiscard]] ORVMetadataType metadataType() const { return metadataType_; }

private:
    std::shared_ptr<const ORVMetadata> metadata_;
    ORVMetadataType metadataType_;
};
