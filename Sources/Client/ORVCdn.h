// ORVCdn and ORVCdns: the CDN candidates of a roll answer.
//
// ORVCdn orders by `priority` alone and compares equal only when all five
// fields are equal, so two entries may be neither less nor greater than each
// other and still differ. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ORVCdn {
    std::string name;
    std::string retrievalType;
    std::string baseUrl;
    std::int64_t priority = 0;
    std::int64_t threshold = 0;

    friend bool operator==(const ORVCdn&, const ORVCdn&) = default;
    friend bool operator<(const ORVCdn& a, const ORVCdn& b) { return a.priority < b.priority; }
    friend bool operator<=(const ORVCdn& a, const ORVCdn& b) { return a.priority <= b.priority; }
    friend bool operator>(const ORVCdn& a, const ORVCdn& b) { return a.priority > b.priority; }
    friend bool operator>=(const ORVCdn& a, const ORVCdn& b) { return a.priority >= b.priority; }
};

struct ORVCdns {
    /// The candidates in the order of the answer.
    std::vector<ORVCdn> cdn;

    friend bool operator==(const ORVCdns&, const ORVCdns&) = default;
};
