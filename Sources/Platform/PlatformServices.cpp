/*
 * Fills a PlatformServices with the real pieces on the given scheduler, as the options choose: a
 * shared transport or a new curl one, and an in-memory store or a SQLite one. The network monitor
 * is always the process-wide one. The device facts are replaced process-wide only when the host
 * gave any of them. The picture-in-picture and analytics factories are always the headless and
 * recording ones.
 */
#include "Platform/PlatformServices.h"

#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/Headless/HeadlessPictureInPictureController.h"
#include "Platform/Headless/RecordingAnalyticsCollector.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/Linux/LinuxDeviceInfo.h"
#include "Platform/Sqlite/SqliteKeyValueStore.h"
#include "Util/ORVDevice.h"

namespace orlevo::detail {

PlatformServices makeRealPlatformServices(std::shared_ptr<Scheduler> scheduler,
                                          const PlatformOptions& options) {
    PlatformServices services;
    services.scheduler = scheduler;
    // With a sharedTransport, `options.transport` is never read.
    services.httpTransport =
        options.sharedTransport ? options.sharedTransport
                                : std::make_shared<CurlHttpTransport>(scheduler, options.transport);
    if (options.inMemoryStore) {
        services.store = std::make_shared<InMemoryKeyValueStore>();
    } else {
        std::string storeProblem;
        // Passing &storeProblem makes openOrFallBack record the reason instead of logging it, so
        // the caller can report it later.
        services.store = SqliteKeyValueStore::openOrFallBack(options.storePath, &storeProblem);
        if (!storeProblem.empty()) {
            services.storeProblem = std::move(storeProblem);
        }
    }
    // The process-wide monitor is never destroyed: share it without owning it.
    services.networkMonitor =
        std::shared_ptr<ORVNetworkMonitor>(std::shared_ptr<void>{}, &ORVNetworkMonitor::shared());
    // Any single given fact is enough to replace the process's device facts through
    // setCurrentDevice, so currentDevice() below returns them; with none given it returns whatever
    // was current before.
    if (options.deviceType || options.integrityCheck || options.modelIdentifier) {
        LinuxDeviceInfo::Options device;
        device.deviceType = options.deviceType;
        device.integrityCheck = options.integrityCheck;
        device.modelIdentifier = options.modelIdentifier;
        setCurrentDevice(std::make_shared<const DeviceSnapshot>(LinuxDeviceInfo(device)));
    }
    services.deviceInfo = currentDevice();
    services.pictureInPictureControllerFactory =
        HeadlessPictureInPictureController::factory(scheduler);
    services.analyticsCollectorFactory = RecordingAnalyticsCollector::factory();
    return services;
}

}  // namespace orlevo::detail
