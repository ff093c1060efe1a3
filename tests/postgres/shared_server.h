#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "ledger/ledger_store.h"
#include "postgres/test_server.h"

namespace kestrix::ledger::test {

// The one server of the test program (postgres_main.cpp starts it before the tests).
TestServer& SharedServer();

// A station's counter as its SERIAL.TXT holds it; numbers built as "0A" "970F" PC CNT.
class CounterSource : public SerialSource {
  public:
    explicit CounterSource(SerialCounterValue file) : file_(file) {}

    SerialTake Take() override { return {std::nullopt, "a server's ledger calls TakeCounted"}; }
    void GiveBack() override { ++givenBack; }
    CounterReading ReadCounter() override {
        if (unreadable) return {std::nullopt, "Error!!!  Can Not Open Serial.txt !!!"};
        return {file_, ""};
    }
    SerialTake TakeCounted(const SerialCounterValue& reserved) override {
        if (refuse) return {std::nullopt, "Error!!! Year too small, 2000"};
        std::array<char, 16> text{};
        std::snprintf(text.data(), text.size(), "%02X970F%02X%04X", reserved.cem, reserved.pc,
                      reserved.cnt);
        return {std::string(text.data()), ""};
    }

    int givenBack = 0;
    bool unreadable = false;
    bool refuse = false;

  private:
    SerialCounterValue file_;
};

}  // namespace kestrix::ledger::test
