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

    /// Playback reached an ad's impression tracking point.
    virtual void onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& /*event*/) {}
    /// Playback reached an ad's completion tracking point.
    virtual void onAdFinished(const std::shared_ptr<ORVAdFinishedEvent>& /*event*/) {}
    /// Playback reached an ad's first-quartile, midpoint or third-quartile tracking point.
    virtual void onAdQuartile(const std::shared_ptr<ORVAdQuartileEvent>& /*event*/) {}

protected:
    /// For implementations only.
    ORVQuartileEventListener() = default;
    /// For implementations only.
    ORVQuartileEventListener(const ORVQuartileEventListener&) = default;
    /// For implementations only.
    ORVQuartileEventListener& operator=(const ORVQuartileEventListener&) = default;
};
