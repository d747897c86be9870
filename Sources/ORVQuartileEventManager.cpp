#include "ORVQuartileEventManager.h"

#include "AdTrackingLedger.h"
#include "Client/ORVClient.h"
#include "Client/TrackingDataEndPoint.h"
#include "Platform/MainThreadCheck.h"
#include "Util/HexDigit.h"
#include "Util/ORVLog.h"
#include "Util/ORVUtil.h"

#include <orlevo/Events/ORVAdFinishedEvent.h>
#include <orlevo/Events/ORVAdQuartileEvent.h>
#include <orlevo/Events/ORVAdStartedEvent.h>
#include <orlevo/Events/ORVPlayerEventDispatcher.h>

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

using namespace orlevo;

namespace {

constexpr std::string_view kAdUrlsAttribute = "X-AD-URLS";

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
struct CurlFreeDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0U) == 0xC0U) {
            length = 2;
            codePoint = lead & 0x1FU;
        } else if ((lead & 0xF0U) == 0xE0U) {
            length = 3;
            codePoint = lead & 0x0FU;
        } else if ((lead & 0xF8U) == 0xF0U) {
            length = 4;
            codePoint = lead & 0x07U;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            codePoint = (codePoint << 6U) | (next & 0x3FU);
        }
        const bool overlong = (length == 2 && codePoint < 0x80) ||
                              (length == 3 && codePoint < 0x800) ||
                              (length == 4 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Strict percent-decoding: every "%" must start a two-digit hex escape and the result
// must be UTF-8 text; otherwise there is no value. "+" stays "+". One pass into a buffer
// of the text's size: an ad URL is escaped throughout, often twice over.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded(text.size(), '\0');
    char* out = decoded.data();
    bool ascii = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = orlevo::detail::hexDigitValue(text[i + 1]);
            const int low = orlevo::detail::hexDigitValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        *out++ = c;
    }
    decoded.resize(static_cast<std::size_t>(out - decoded.data()));
    // ASCII is UTF-8 as it stands.
    if (!ascii && !isValidUtf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// The value of the first item of `query` ("a=1&b&c=%20") named `name`, decoded; none
// when no item has that name or the item has no "=". Escapes that do not decode are
// kept as written, in names and values alike. Only the names before the match and the
// matching value are decoded: an ad URL carries many items, and two are looked up.
std::optional<std::string> firstValue(std::string_view query, std::string_view name) {
    if (query.empty()) {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        const std::string_view rawName = item.substr(0, equals);
        // Without an escape a name decodes to itself.
        const bool named = rawName.find('%') == std::string_view::npos
                               ? rawName == name
                               : percentDecoded(rawName).value_or(std::string(rawName)) == name;
        if (named) {
            if (equals == std::string_view::npos) {
                return std::nullopt;
            }
            const std::string_view rawValue = item.substr(equals + 1);
            return percentDecoded(rawValue).value_or(std::string(rawValue));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The query of an absolute URL (empty without one), or no value when the text is not one.
std::optional<std::string> queryOfURL(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* raw = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_QUERY, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return std::string();
    }
    const std::unique_ptr<char, CurlFreeDeleter> query(raw);
    return std::string(query.get());
}

// The query of a URL reference that may be relative ("?e=x", "/t?e=x"); empty when the
// text holds characters a URL cannot (blanks, controls).
std::string_view queryOfReference(std::string_view text) {
    const bool unusable = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    const std::size_t question = text.find('?');
    if (unusable || question == std::string_view::npos) {
        return {};
    }
    std::string_view query = text.substr(question + 1);
    return query.substr(0, query.find('#'));
}

// An ad lasts less than a day: an offset beyond that is a malformed piece, whose entry
// would never be reached and would hold back every later one.
constexpr double kLongestAdOffset = 24 * 60 * 60;

// How far the playable window moves between two looks for what left it, in seconds.
constexpr double kPruneStep = 1;

// A decimal number, all of the text; an optional leading "+". Infinite and NaN values
// are refused for the same reason.
std::optional<double> finiteDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string asciiLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// Hands `event` to every receiver: straight to the host listeners of a receiver that is
// a player event dispatcher, else to the receiver's own operation. Works on snapshots
// only, so a listener may release the player (and this manager) meanwhile.
template <typename Event>
void deliverToReceivers(
    const std::shared_ptr<const ORVQuartileEventDispatcher::ListenerList>& receivers,
    const std::shared_ptr<Event>& event,
    void (ORVPlayerEventListener::*hostOperation)(const std::shared_ptr<Event>&),
    void (ORVQuartileEventListener::*receiverOperation)(const std::shared_ptr<Event>&)) {
    for (const auto& entry : *receivers) {
        const auto receiver = entry.lock();
        if (receiver == nullptr) {
            continue;
        }
        if (const auto* dispatcher =
                dynamic_cast<const ORVPlayerEventDispatcher*>(receiver.get())) {
            const auto hosts = dispatcher->listeners();
            for (const auto& host : *hosts) {
                ((*host).*hostOperation)(event);
            }
        } else {
            ((*receiver).*receiverOperation)(event);
        }
    }
}

}  // namespace

ORVQuartileEventManager::ORVQuartileEventManager(
    std::shared_ptr<orlevo::detail::Scheduler> scheduler,
    std::shared_ptr<orlevo::detail::HttpTransport> transport)
    : scheduler_(std::move(scheduler)), transport_(std::move(transport)) {}

ORVQuartileEventManager::~ORVQuartileEventManager() {
    for (const auto& retry : retries_) {
        retry->cancel();
    }
}

void ORVQuartileEventManager::setTrackingLedger(
    const ORVAdTrackingLedgerOptions& options, std::shared_ptr<orlevo::detail::KeyValueStore> store,
    std::optional<std::string> sessionId) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (!options.isEnabled) {
        ledger_.reset();
        return;
    }
    // The same session keeps its ledger (a reload of the source); another starts afresh.
    if (ledger_ && sessionId && ledger_->sessionId() == sessionId &&
        ledger_->options() == options) {
        return;
    }
    ledger_ = std::make_shared<orlevo::detail::AdTrackingLedger>(options, std::move(store),
                                                                 std::move(sessionId));
}

bool ORVQuartileEventManager::isAdInWindow(const QuartileEvent& entry) const {
    // Half a second either way: markers are matched by whole seconds elsewhere too.
    return std::any_of(adMarks_.begin(), adMarks_.end(), [&](const auto& mark) {
        return entry.elapseTime >= mark->position() - 0.5 &&
               entry.elapseTime <= mark->position() + mark->duration() + 0.5;
    });
}

void ORVQuartileEventManager::sendCountedPing(const QuartileEvent& entry, int attempt) {
    auto ledger = ledger_;
    if (!ledger) {
        return;
    }
    if (attempt == 0 && !ledger->begin(entry.elapseTime, entry.url)) {
        ORV_LOG_D("Tracking already counted for: {}", entry.url);
        return;
    }
    const auto client = std::make_shared<ORVClient>(transport_, scheduler_);
    client->request(
        TrackingDataEndPoint(entry.url),
        [weak = weak_from_this(), ledger, entry, attempt](const Result<ORVClient::Body>& result) {
            if (result.ok()) {
                ORV_LOG_D("Tracking succeeded for: {}", entry.url);
                ledger->finish(entry.elapseTime, entry.url, true);
                return;
            }
            ORV_LOG_D("Tracking failed for: {}", entry.url);
            auto self = weak.lock();
            if (!self || self->ledger_ != ledger || attempt >= ledger->options().maxRetries ||
                !self->isAdInWindow(entry)) {
                ledger->finish(entry.elapseTime, entry.url, false);
                return;
            }
            const auto delay =
                std::chrono::duration<double>(std::max(0.0, ledger->options().retryDelay));
            std::erase_if(self->retries_, [](const auto& retry) { return !retry->isActive(); });
            self->retries_.push_back(self->scheduler_->runAfterOnMain(
                std::chrono::duration_cast<orlevo::detail::Duration>(delay),
                [weak, ledger, entry, attempt] {
                    auto manager = weak.lock();
                    if (manager && manager->ledger_ == ledger && manager->isAdInWindow(entry)) {
                        manager->sendCountedPing(entry, attempt + 1);
                    } else {
                        ledger->finish(entry.elapseTime, entry.url, false);
                    }
                }));
        });
}

void ORVQuartileEventManager::generateQuartileEventForAds(
    std::string_view quartileEventsStr, const VendorDaterangeMetadata& dateRange) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    const double start = orlevo::detail::secondsSince1970(dateRange.startDate());
    const double startSecond = std::round(start);
    const bool seen = std::any_of(
        adMarks_.begin(), adMarks_.end(),
        [startSecond](const auto& mark) { return std::round(mark->position()) == startSecond; });
    // A date range that ended before the window already dropped comes back on a reload
    // of a playlist that still lists it: its marker and entries are gone for good.
    const double end =
        dateRange.endDate() ? orlevo::detail::secondsSince1970(*dateRange.endDate()) : start;
    if (seen || (droppedBefore_ && std::max(start, end) < *droppedBefore_)) {
        return;
    }

    std::size_t pieceStart = 0;
    while (pieceStart <= quartileEventsStr.size()) {
        const std::size_t pieceEnd =
            std::min(quartileEventsStr.find(';', pieceStart), quartileEventsStr.size());
        const std::string_view piece = quartileEventsStr.substr(pieceStart, pieceEnd - pieceStart);
        pieceStart = pieceEnd + 1;
        if (piece.empty()) {
            continue;
        }

        const std::size_t comma = piece.find(',');
        const std::string urlText =
            comma == std::string_view::npos
                ? std::string()
                : percentDecoded(piece.substr(comma + 1)).value_or(std::string());
        const auto query = queryOfURL(urlText);
        const std::string_view urlQuery = query ? std::string_view(*query) : std::string_view();

        const auto offset = finiteDecimal(firstValue(urlQuery, "elapsedTime").value_or(""));
        if (!offset || *offset < 0 || *offset > kLongestAdOffset) {
            continue;
        }
        const auto tracking = firstValue(urlQuery, "tracking").value_or("");
        const auto name = firstValue(queryOfReference(tracking), "e");
        if (!name || !query) {
            continue;
        }
        quartileEvents_.push_back(QuartileEvent{*offset + start, urlText, *name});
    }

    // A date range without an end has no known length: its marker gets 0 rather than
    // a length counted from 1970 (`end` is `start` then).
    adMarks_.push_back(std::make_shared<ORVAdMarkerEvent>(start, std::abs(end - start)));
}

void ORVQuartileEventManager::triggerQuartileEvent() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (tiggeredQuartileEventCount_ < 0 ||
        tiggeredQuartileEventCount_ >= static_cast<std::int64_t>(quartileEvents_.size())) {
        return;
    }
    const QuartileEvent entry =
        quartileEvents_[static_cast<std::size_t>(tiggeredQuartileEventCount_)];
    // Counted before the host hears of it: a listener may release the player, and this
    // manager with it, while it is being told.
    ++tiggeredQuartileEventCount_;

    if (ledger_) {
        sendCountedPing(entry, 0);
    } else {
        scheduler_->postToBackground(
            [manager = weak_from_this(), url = entry.url] { postTrackingData(manager, url); });
    }

    const auto receivers = listeners();
    const std::string name = asciiLowercased(entry.name);
    if (name == "impression") {
        deliverToReceivers(receivers, std::make_shared<ORVAdStartedEvent>(entry.url),
                           &ORVPlayerEventListener::onAdStarted,
                           &ORVQuartileEventListener::onAdStarted);
    } else if (name == "complete") {
        deliverToReceivers(receivers, std::make_shared<ORVAdFinishedEvent>(entry.url),
                           &ORVPlayerEventListener::onAdFinished,
                           &ORVQuartileEventListener::onAdFinished);
    } else {
        const ORVAdQuartile quartile = name == "midpoint"        ? ORVAdQuartile::midpoint
                                       : name == "thirdquartile" ? ORVAdQuartile::thirdQuartile
                                                                 : ORVAdQuartile::firstQuartile;
        deliverToReceivers(receivers, std::make_shared<ORVAdQuartileEvent>(quartile, entry.url),
                           &ORVPlayerEventListener::onAdQuartile,
                           &ORVQuartileEventListener::onAdQuartile);
    }
}

void ORVQuartileEventManager::processMetadata(
    const std::shared_ptr<const VendorMetadata>& metadata) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (metadata == nullptr || metadata->type() != VendorMetadataType::daterange) {
        return;
    }
    const auto* dateRange = dynamic_cast<const VendorDaterangeMetadata*>(metadata.get());
    if (dateRange == nullptr) {
        return;
    }
    const auto found = dateRange->entries().find(std::string(kAdUrlsAttribute));
    if (found != dateRange->entries().end()) {
        generateQuartileEventForAds(found->second, *dateRange);
    }
}

void ORVQuartileEventManager::processTimeChanged(double currentTime) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (awaitingStartPosition_) {
        awaitingStartPosition_ = false;
        startPosition_ = currentTime;
    }
    if (startPosition_) {
        // Passed over like the entries before a seek target; also those of date ranges
        // parsed after the start, which a live playlist still lists from its window.
        while (tiggeredQuartileEventCount_ >= 0 &&
               tiggeredQuartileEventCount_ < static_cast<std::int64_t>(quartileEvents_.size()) &&
               quartileEvents_[static_cast<std::size_t>(tiggeredQuartileEventCount_)].elapseTime <
                   *startPosition_) {
            ++tiggeredQuartileEventCount_;
        }
    }
    const auto next = tiggeredQuartileEventCount_;
    if (next >= 0 && next < static_cast<std::int64_t>(quartileEvents_.size()) &&
        currentTime >= quartileEvents_[static_cast<std::size_t>(next)].elapseTime) {
        triggerQuartileEvent();
    }
}

void ORVQuartileEventManager::processSeek(double seekTarget) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    const auto found = std::find_if(
        quartileEvents_.begin(), quartileEvents_.end(),
        [seekTarget](const QuartileEvent& entry) { return entry.elapseTime >= seekTarget; });
    if (found != quartileEvents_.end()) {
        tiggeredQuartileEventCount_ = found - quartileEvents_.begin();
    }
    // The host chose where to play from: entries before the start may play again.
    awaitingStartPosition_ = false;
    startPosition_.reset();
}

void ORVQuartileEventManager::processSourceLoaded() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    awaitingStartPosition_ = true;
    startPosition_.reset();
    droppedBefore_.reset();
}

void ORVQuartileEventManager::dropPassedBefore(double windowStart) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // Called on every time change: look again only once the window has moved a second.
    if (!std::isfinite(windowStart) ||
        (droppedBefore_ && windowStart < *droppedBefore_ + kPruneStep)) {
        return;
    }
    droppedBefore_ = windowStart;
    // Only entries already passed go, so the next entry stays the next one.
    const auto passed = static_cast<std::size_t>(std::clamp<std::int64_t>(
        tiggeredQuartileEventCount_, 0, static_cast<std::int64_t>(quartileEvents_.size())));
    const auto kept = std::stable_partition(
        quartileEvents_.begin(), quartileEvents_.begin() + static_cast<std::ptrdiff_t>(passed),
        [windowStart](const QuartileEvent& entry) { return entry.elapseTime >= windowStart; });
    const auto dropped = (quartileEvents_.begin() + static_cast<std::ptrdiff_t>(passed)) - kept;
    quartileEvents_.erase(kept, kept + dropped);
    tiggeredQuartileEventCount_ -= dropped;
    std::erase_if(adMarks_, [windowStart](const auto& mark) {
        return mark->position() + mark->duration() < windowStart;
    });
}

void ORVQuartileEventManager::postTrackingData(
    const std::weak_ptr<ORVQuartileEventManager>& manager, const std::string& url) {
    std::shared_ptr<orlevo::detail::HttpTransport> transport;
    std::shared_ptr<orlevo::detail::Scheduler> scheduler;
    if (const auto alive = manager.lock()) {
        // Both are set at construction and never changed, so reading them here is safe.
        transport = alive->transport_;
        scheduler = alive->scheduler_;
    } else {
        return;
    }
    const auto client = std::make_shared<ORVClient>(std::move(transport), std::move(scheduler));
    client->request(TrackingDataEndPoint(url), [url](const Result<ORVClient::Body>& result) {
        if (result.ok()) {
            ORV_LOG_D("Tracking succeeded for: {}", url);
        } else {
            ORV_LOG_D("Tracking failed for: {}", url);
        }
    });
}
