/*
 * Turns numeric vendor error codes and ORVCustomError values into strings made of
 * bitmovinErrorCodePrefix, one module character, '-', and a number.
 */
#include <orlevo/Client/ORVBitmovinError.h>

#include <fmt/format.h>

#include <array>

namespace {

struct ExactCode {
    std::uint64_t vendorCode;
    char module;
    std::uint64_t number;
};

struct CodeRange {
    std::uint64_t first;
    std::uint64_t last;
    char module;
};

// Exact codes are tried before the ranges that contain them.
constexpr std::array<ExactCode, 6> kExactCodes{{
    {1016, '0', 1103},
    {1017, '0', 1104},
    {1018, '0', 1106},
    {1114, '9', 1002},
    {3006, '3', 1405},
    {3032, '1', 1201},
}};

constexpr std::array<CodeRange, 9> kRanges{{
    {1100, 1199, '0'},
    {1200, 1299, '1'},
    {1300, 1399, '2'},
    {1400, 1499, '3'},
    {2000, 2099, '4'},
    {2100, 2199, '6'},
    {2200, 2299, '7'},
    {3000, 3199, '8'},
    {4000, 4099, '5'},
}};

}  // namespace

// Exact matches win and may also replace the number: 1016 gives module '0' and number 1103.
// Otherwise the code keeps its own number and the first range containing it picks the module, so
// 1250 gives '1-1250'.
std::string ORVBitmovinError::mapVendorCode(std::uint64_t vendorCode) {
    for (const auto& exact : kExactCodes) {
        if (exact.vendorCode == vendorCode) {
            return fmt::format("{}{}-{}", bitmovinErrorCodePrefix, exact.module, exact.number);
        }
    }
    // Codes in no range, such as 5000, fall to module '9'.
    char module = '9';
    for (const auto& range : kRanges) {
        if (vendorCode >= range.first && vendorCode <= range.last) {
            module = range.module;
            break;
        }
    }
    return fmt::format("{}{}-{}", bitmovinErrorCodePrefix, module, vendorCode);
}

ORVBitmovinError::ORVBitmovinError(std::uint64_t vendorCode, std::string message)
    : code_(mapVendorCode(vendorCode)), message_(std::move(message)) {}

// Only invalidSource gets module '1'; every other case gets '9', followed by its raw value.
ORVBitmovinError::ORVBitmovinError(const ORVCustomError& error)
    : code_(fmt::format("{}{}-{}", bitmovinErrorCodePrefix,
                        error == ORVCustomError::invalidSource ? '1' : '9', error.rawValue())),
      message_(error.message()) {}
