#include "Platform/PlatformServices.h"

#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/Headless/HeadlessPictureInPictureController.h"
#include "Platform/Headless/RecordingAnalyticsCollector.h"
#include "Platform/Linux/LinuxDeviceInfo.h"
#include "Platform/Sqlite/SqliteKeyValueStore.h"

namespace orlevo::detail {

PlatformServices makeRealPlatformServices(std::shared_ptr<Scheduler> scheduler,
                                          const PlatformOptions& options) {
    PlatformServices services;
    services.scheduler = scheduler;
    services.httpTransport = std::make_shared<CurlHttpTransport>(scheduler);
    services.store = SqliteKeyValueStore::openOrFallBack(options.storePath);
    // The process-wide monitor is never destroyed: share it without owning it.
    services.networkMonitor =
        std::shared_ptr<ORVNetworkMonitor>(std::shared_ptr<void>{}, &ORVNetworkMonitor::shared());
    services.deviceInfo = std::make_shared<LinuxDeviceInfo>();
    services.pictureInPictureControllerFactory =
        HeadlessPictureInPictureController::factory(scheduler);
    services.analyticsCollectorFactory = RecordingAnalyticsCollector::factory();
    return services;
}

}  // namespace orlevo::detail
