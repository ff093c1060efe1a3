// The batch's workers share SERIAL.TXT within one process: its lock (flock on a descriptor
// each reservation opens anew) must keep threads apart as it keeps processes apart.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "batch_fixture.h"
#include "image/serial_session.h"

namespace kestrix::batch {
namespace {

using testing::BatchFolder;

TEST_F(BatchFolder, ThreadsReservingAtOnceGetNumbersOfTheirOwn) {
    constexpr int Threads = 8;
    constexpr int PerThread = 25;
    const auto serialTxt = Work() / "SERIAL.TXT";
    std::mutex mutex;
    std::multiset<std::uint32_t> numbers;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                image::SerialCounter counter;
                image::SerialReservation reservation = image::SerialReservation::Reserve(
                    serialTxt, counter, image::SerialUse::Reserve);
                ASSERT_EQ(reservation.Result(), image::SerialReserveResult::Reserved);
                // Some numbers are given back (nothing sent); the others stay used.
                if ((t + i) % 3 == 0) {
                    static_cast<void>(reservation.GiveBack());
                    continue;
                }
                reservation.Keep();
                std::lock_guard lock(mutex);
                numbers.insert(reservation.Number().CNT);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), numbers.size());
    // Every number kept lies below the counter the file holds now.
    image::SerialCounter now;
    image::SerialReservation last =
        image::SerialReservation::Reserve(serialTxt, now, image::SerialUse::ReadOnly);
    ASSERT_EQ(last.Result(), image::SerialReserveResult::Reserved);
    ASSERT_FALSE(numbers.empty());
    EXPECT_LT(*numbers.rbegin(), now.CNT);
}

}  // namespace
}  // namespace kestrix::batch
