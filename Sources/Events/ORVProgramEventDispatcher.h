// ORVProgramEventDispatcher: an ORVProgramEventListener that hands every call on to
// the listeners in its list, in list order.
//
// Ownership: the list keeps its listeners alive; nothing removes them. Delivery walks
// the list as it was when the call began, so a listener added during a delivery takes
// part from the next call. Arguments are passed on as they came, no copies made.
//
// Threading: main loop only, no lock.
#pragma once

#include <orlevo/Events/ORVProgramEventListener.h>

#include <memory>
#include <utility>
#include <vector>

class ORVProgramEventDispatcher : public ORVProgramEventListener {
public:
    using ListenerList = std::vector<std::shared_ptr<ORVProgramEventListener>>;

    ORVProgramEventDispatcher() = default;
    ~ORVProgramEventDispatcher() override = default;

    ORVProgramEventDispatcher(const ORVProgramEventDispatcher&) = delete;
    ORVProgramEventDispatcher& operator=(const ORVProgramEventDispatcher&) = delete;

    /// The receivers, in delivery order.
    [[nodiscard]] const ListenerList& listeners() const { return listeners_; }
    void setListeners(ListenerList listeners) { listeners_ = std::move(listeners); }
    /// Appends `listener` (no duplicate check; a null listener is ignored).
    void addListener(std::shared_ptr<ORVProgramEventListener> listener);

    void onProgramLoaded() override;
    void onProgramError(const ORVErrorPtr& error) override;
    void onProgramRestrictions(const std::vector<ORVProgramRestriction>& restrictions) override;
    void onProgramTimeChanged(Instant startTime, Instant endTime) override;

private:
    ListenerList listeners_;
};
