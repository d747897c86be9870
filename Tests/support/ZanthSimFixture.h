// ZanthSimFixture: a test fixture that runs zanth-sim in-process on a free
// loopback port, with a real main loop and the curl transport aimed at it.
#pragma once

#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"

#include <gtest/gtest.h>

#include <ZanthSim.h>
#include <chrono>
#include <functional>
#include <memory>

namespace orlevo::testing {

class ZanthSimFixture : public ::testing::Test {
protected:
    explicit ZanthSimFixture(zanthsim::Config config = zanthsim::Config::demo());

    void SetUp() override;
    void TearDown() override;

    /// Runs the main loop until `done()` holds; fails the test after `timeout`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

    zanthsim::ZanthSim sim_;
    std::shared_ptr<detail::AsioScheduler> scheduler_;
    std::shared_ptr<detail::CurlHttpTransport> transport_;
};

}  // namespace orlevo::testing
