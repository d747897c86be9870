// ORVQuartileEventListener: a receiver of the library's ad events (started, finished,
// quartile). The player registers itself as the one receiver; hosts hear about ads
// through ORVPlayerEventListener instead. Operations run on the main loop and have
// empty default bodies.
#pragma once

#include <orlevo/Events/ORVAdFinishedEvent.h>
#include <orlevo/Events/ORVAdQuartileEvent.h>
#include <orlevo/Events/ORVAdStartedEvent.h>

#include <memory>

/// A receiver of the library's ad events (started, finished, quartile). The player registers itself
/// as the one receiver; hosts hear about ads through ORVPlayerEventListener instead. Operations run
/// on the main loop and have empty default bodies.
class ORVQuartileEventListener {
public:
    virtual ~ORVQuartileEventListener() = default;

    virtual void onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& /*event*/) {}
    virtual void onAdFinished(const std::shared_ptr<ORVAdFinishedEvent>& /*event*/) {}
    virtual void onAdQuartile(const std::shared_ptr<ORVAdQuartileEvent>& /*event*/) {}

protected:
    /// For implementations only.
    ORVQuartileEventListener() = default;
    /// For implementations only.
    ORVQuartileEventListener(const ORVQuartileEventListener&) = default;
    /// For implementations only.
    ORVQuartileEventListener& operator=(const ORVQuartileEventListener&) = default;
};
