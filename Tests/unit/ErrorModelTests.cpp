/*
 * Fixes the client error model in place. Custom errors have a fixed catalogue of codes and
 * messages. Zanth errors take a 4-<module>-<code> form, with the module read from the request
 * path. Vendor codes map into the 4-7x groups. Errors are equal by code and message, and Result
 * carries either success or failure. Categories are read from a code or from a transport cause.
 * Case tables are looped with the input streamed into each failure message, so a failing row names
 * itself.
 */
#include <orlevo/Client/ORVBitmovinError.h>
#include <orlevo/Client/ORVCustomError.h>
#include <orlevo/Client/ORVEntitlementError.h>
#include <orlevo/Client/ORVZanthError.h>
#include <orlevo/Client/Result.h>
#include <orlevo/Events/ORVErrorEvent.h>

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

using namespace orlevo;

namespace {

struct CatalogueCase {
    std::uint32_t raw;
    const char* message;
};

TEST(ORVCustomErrorTest, CatalogueCodesAndMessages) {
    // The catalogue is the block 123..129 plus 1201. Each code string is the decimal raw value.
    const CatalogueCase cases[] = {
        {123, "Unknown error."},
        {124, "Invalid endpoint URL."},
        {125, "Request failed with HTTP Error."},
        {126, "Malformed response, failed to parse the response data."},
        {127, "Invalid manifest URL."},
        {128, "MediaId is not valid."},
        {129, "Backend configuration is not valid."},
        {1201, "No valid source was provided."},
    };
    for (const auto& c : cases) {
        const auto error = ORVCustomError::fromRaw(c.raw);
        ASSERT_TRUE(error.has_value()) << c.raw;
        EXPECT_EQ(error->code(), std::to_string(c.raw));
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->rawValue(), c.raw);
    }
    // The neighbours of each block's ends, and 0, all give no error.
    for (const std::uint32_t outside : {0U, 122U, 130U, 1200U, 1202U}) {
        EXPECT_FALSE(ORVCustomError::fromRaw(outside).has_value()) << outside;
    }
    // fromRaw gives the same error as building from the enum case.
    EXPECT_EQ(ORVCustomError::fromRaw(1201), ORVCustomError(ORVCustomError::invalidSource));
    // The hash is the hash of the raw value, 125 for httpError.
    EXPECT_EQ(std::hash<ORVCustomError>{}(ORVCustomError::httpError),
              std::hash<std::uint32_t>{}(125));
}

TEST(ORVZanthErrorTest, ModulesAndCodes) {
    using Module = ORVZanthError::ErrorModule;
    // A path must match exactly; another endpoint, or a trailing slash, gives other.
    EXPECT_EQ(ORVZanthError::moduleForPath("/v1/client/registrations"), Module::registrations);
    EXPECT_EQ(ORVZanthError::moduleForPath("/v1/client/roll"), Module::roll);
    EXPECT_EQ(ORVZanthError::moduleForPath("/v1/client/beacons"), Module::beacons);
    EXPECT_EQ(ORVZanthError::moduleForPath("/v1/client/query"), Module::query);
    EXPECT_EQ(ORVZanthError::moduleForPath("/v1/client/get-fairplay-cert"), Module::other);
    EXPECT_EQ(ORVZanthError::moduleForPath("/v1/client/roll/"), Module::other);

    const ORVZanthError malformed(Module::roll, ORVCustomError::malformedResponse);
    // roll puts 62 in the middle and the custom raw value 126 at the end. The catalogue message is
    // kept.
    EXPECT_EQ(malformed.code(), "4-62-126");
    EXPECT_EQ(malformed.message(), "Malformed response, failed to parse the response data.");

    // beacons give 63 and query 64; the number passed is used as the tail unchanged.
    EXPECT_EQ(ORVZanthError(Module::beacons, 2001, "Beacon rejected").code(), "4-63-2001");
    EXPECT_EQ(ORVZanthError(Module::query, 2001, "x").code(), "4-64-2001");
    EXPECT_EQ(ORVZanthError(Module::roll, 0, "x").code(), "4-62-0");
    // A negative code keeps its sign, which yields a double hyphen.
    EXPECT_EQ(ORVZanthError(Module::roll, -5, "x").code(), "4-62--5");
    EXPECT_EQ(ORVZanthError(Module::registrations, ORVCustomError::invalidMediaId).code(),
              "4-61-128");
}

TEST(ORVBitmovinErrorTest, VendorCodeMapping) {
    // Ranges map to a group and keep the vendor code as the tail: 1100–1199 goes to 70, 1200–1299
    // to 71, 1400–1499 to 73, 2000–2099 to 74, 2200–2299 to 77, 3000–3199 to 78 and 4000–4099 to
    // 75. Exact codes are rewritten instead; 1016, for example, becomes 1103. Anything else goes
    // to 79 with its own value, up to the uint64 maximum.
    const std::pair<std::uint64_t, const char*> cases[] = {
        // Exact codes win over the ranges containing them.
        {1016, "4-70-1103"},
        {1017, "4-70-1104"},
        {1018, "4-70-1106"},
        {1114, "4-79-1002"},
        {3006, "4-73-1405"},
        {3032, "4-71-1201"},
        // Ranges, both ends included.
        {1100, "4-70-1100"},
        {1150, "4-70-1150"},
        {1199, "4-70-1199"},
        {1200, "4-71-1200"},
        {1299, "4-71-1299"},
        {1300, "4-72-1300"},
        {1400, "4-73-1400"},
        {1499, "4-73-1499"},
        {2000, "4-74-2000"},
        {2099, "4-74-2099"},
        {2100, "4-76-2100"},
        {2200, "4-77-2200"},
        {2299, "4-77-2299"},
        {3000, "4-78-3000"},
        {3100, "4-78-3100"},
        {3199, "4-78-3199"},
        {4000, "4-75-4000"},
        {4099, "4-75-4099"},
        // Everything else.
        {0, "4-79-0"},
        {1099, "4-79-1099"},
        {1500, "4-79-1500"},
        {3200, "4-79-3200"},
        {4100, "4-79-4100"},
        {18446744073709551615ULL, "4-79-18446744073709551615"},
    };
    for (const auto& [vendor, expected] : cases) {
        const ORVBitmovinError error(vendor, "vendor message");
        EXPECT_EQ(error.code(), expected) << vendor;
        // The vendor's message is kept as given in every row.
        EXPECT_EQ(error.message(), "vendor message");
    }
    // A custom error with no exact mapping falls into 79 with its raw value. invalidSource becomes
    // 4-71-1201, the same code vendor 3032 maps to. Both keep the catalogue message.
    EXPECT_EQ(ORVBitmovinError(ORVCustomError::invalidManifestUrl).code(), "4-79-127");
    EXPECT_EQ(ORVBitmovinError(ORVCustomError::invalidManifestUrl).message(),
              "Invalid manifest URL.");
    EXPECT_EQ(ORVBitmovinError(ORVCustomError::invalidSource).code(), "4-71-1201");
    EXPECT_EQ(ORVBitmovinError(ORVCustomError::invalidSource).message(),
              "No valid source was provided.");
}

TEST(ErrorEqualityTest, SameCodeAndMessage) {
    // Equality needs both the code and the message to match.
    EXPECT_EQ(ORVBitmovinError(1114, "a"), ORVBitmovinError(1114, "a"));
    EXPECT_NE(ORVBitmovinError(1114, "a"), ORVBitmovinError(1114, "b"));
    EXPECT_NE(ORVBitmovinError(1114, "a"), ORVBitmovinError(2001, "a"));
    EXPECT_EQ(ORVZanthError("4-61-2001", "m"), ORVZanthError("4-61-2001", "m"));
    EXPECT_NE(ORVZanthError("4-61-2001", "m"), ORVZanthError("4-62-2001", "m"));
    EXPECT_NE(ORVZanthError("4-61-2001", "m"), ORVZanthError("4-61-2001", "n"));
}

TEST(ResultTest, SuccessAndFailure) {
    // Success carries its response time, 42 here; a failure reports 0.
    const auto ok = Result<std::string>::success("body", 42);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), "body");
    EXPECT_EQ(ok.responseTime(), 42);

    // The wrapped error is reached through error(), whether the error type is left generic or
    // given as ORVZanthError.
    const auto zanth = makeORVError(ORVZanthError("4-62-126", "bad"));
    const auto failed = Result<int>::failure(zanth);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error()->code(), "4-62-126");
    EXPECT_EQ(failed.responseTime(), 0);

    const auto typed = Result<int, ORVZanthError>::failure(zanth);
    EXPECT_EQ(typed.error()->message(), "bad");
    EXPECT_EQ(ORVEntitlementError("4-80-301", "AirPlay").code(), "4-80-301");
    EXPECT_EQ(ORVEntitlementError("4-80-301", "AirPlay"),
              ORVEntitlementError("4-80-301", "AirPlay"));
    EXPECT_NE(ORVEntitlementError("4-80-301", "AirPlay"), ORVEntitlementError("4-80-301", "TV"));
}

TEST(ErrorCategoryTest, ReadFromTheCode) {
    using C = ORVErrorCategory;
    // The form of a code decides its category. 128 under registrations is backend, but bare 128 is
    // configuration. 4-71-1201 is configuration, while 4-71-1210 is engine. An empty code, the
    // truncated "4-7" and unknown text fall to engine.
    const std::pair<const char*, C> cases[] = {
        {"4-62-125", C::backend},
        {"4-63-2001", C::backend},
        {"4-61-124", C::configuration},
        {"4-61-128", C::backend},
        {"4-71-1201", C::configuration},
        {"4-71-1210", C::engine},
        {"4-79-127", C::backend},
        {"4-72-1301", C::decoding},
        {"4-74-2002", C::network},
        {"4-76-2150", C::network},
        {"4-77-2201", C::network},
        {"4-78-3020", C::drm},
        {"4-73-1405", C::engine},
        {"4-79-1002", C::engine},
        {"4-80-301", C::entitlement},
        {"decodingFailed", C::decoding},
        {"129", C::configuration},
        {"128", C::configuration},
        {"125", C::backend},
        {"", C::engine},
        {"4-7", C::engine},
        {"host-own", C::engine},
    };
    for (const auto& [code, category] : cases) {
        EXPECT_EQ(ORVErrorCategoryForCode(code), category) << code;
        // An event built from just a code reports the same category as the code.
        EXPECT_EQ(ORVErrorEvent(code, "m").category(), category) << code;
    }
    EXPECT_EQ(ORVErrorCategoryName(C::tls), "tls");
    EXPECT_EQ(ORVErrorCategoryName(C::configuration), "configuration");
}

TEST(ErrorCategoryTest, TransportCauseTravelsToTheHostsEvent) {
    using C = ORVErrorCategory;
    // (status, curl code) -> category: a complete answer is the backend's, a result code
    // is the network's unless it is one of TLS.
    const std::tuple<long, int, C> causes[] = {
        {404, 0, C::backend},  {0, 7, C::network}, {0, 28, C::network},
        {200, 18, C::network}, {0, 35, C::tls},    {0, 60, C::tls},
    };
    // Status 200 with curl code 18 is still network: a nonzero result code outweighs the status.
    // Codes 35 and 60 count as TLS.
    for (const auto& [status, curlCode, category] : causes) {
        // The description carries credentials and a token in a URL; the event's copy must not
        // contain "secret".
        const ORVTransportCause cause{status, curlCode, "see https://u:p@h/x?token=secret"};
        const ORVZanthError error(
            ORVZanthError::ErrorModule::roll,
            ORVCustomError(ORVCustomError::httpError).withTransportCause(cause));
        // The code stays 4-62-125 whatever the cause; only the category follows the cause.
        EXPECT_EQ(error.code(), "4-62-125");
        EXPECT_EQ(error.category(), category) << status << "/" << curlCode;
        ASSERT_TRUE(error.transportCause().has_value());
        EXPECT_EQ(error.transportCause()->httpStatus, status);

        const ORVErrorEvent event(error);
        EXPECT_EQ(event.category(), category);
        ASSERT_TRUE(event.transportCause().has_value());
        EXPECT_EQ(event.transportCause()->curlCode, curlCode);
        EXPECT_EQ(event.transportCause()->description.find("secret"), std::string::npos)
            << "the cause's text is redacted like the message";
    }
    // The cause does not change what an error is.
    EXPECT_EQ(ORVCustomError(ORVCustomError::httpError).withTransportCause({500, 0, ""}),
              ORVCustomError(ORVCustomError::httpError));
    // An error built without a cause carries none.
    EXPECT_FALSE(ORVZanthError(ORVZanthError::ErrorModule::roll, ORVCustomError::httpError)
                     .transportCause()
                     .has_value());
    // 3100 falls in the 3000–3199 group, which is read as DRM.
    EXPECT_EQ(ORVBitmovinError(3100, "licence").category(), C::drm);
    EXPECT_EQ(ORVEntitlementError("4-80-301", "AirPlay").category(), C::entitlement);
}

}  // namespace
