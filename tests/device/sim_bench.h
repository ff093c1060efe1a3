#pragma once

#include "sim_device_bench.h"

namespace kestrix::device_test {

// Device tests run on the simulated host with the settings each one sets on the context.
using SimBench = test_support::SimDeviceBench;

}  // namespace kestrix::device_test
