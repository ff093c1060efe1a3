#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gadget/logical_units.h"
#include "protocol/sense.h"
#include "reader/reader_config.h"
#include "reader/reader_model.h"
#include "reader/rejection_log.h"

// The logical units of one simulated card reader, one per slot: the reader's firmware model
// answers INQUIRY and the vendor command families (reader/command_answer.h), the slots answer the
// storage driver's own commands as slots without a card, and each unit keeps the sense of its last
// failure.
namespace kestrix::gadget {

// The Bulk-Only Transport addresses at most 16 logical units.
inline constexpr std::size_t MaxLogicalUnits = 16;

enum class PowerOn : std::uint8_t {
    Configured,  // the reader as its entry describes it
    FromFlash,   // the firmware the flash holds starts and reports the identity it carries
};

class ReaderUnits final : public LogicalUnits {
  public:
    struct MakeResult {
        std::unique_ptr<ReaderUnits> units;
        std::string error;
    };
    [[nodiscard]] static MakeResult Make(reader::Reader reader, PowerOn powerOn);

    [[nodiscard]] std::size_t Count() const override;
    [[nodiscard]] DataPlan Plan(std::uint8_t lun, std::span<const std::uint8_t> cdb) const override;
    [[nodiscard]] UnitResult Execute(std::uint8_t lun, std::span<const std::uint8_t> cdb,
                                     const DataPlan& granted,
                                     std::span<const std::uint8_t> dataOut) override;

    [[nodiscard]] const reader::ReaderModel& Model() const { return model_; }
    // Requests the firmware model refused as malformed, with the reason.
    [[nodiscard]] const std::vector<std::string>& Rejections() const {
        return rejections_.Entries();
    }

  private:
    explicit ReaderUnits(reader::Reader reader);

    reader::ReaderModel model_;
    reader::RejectionLog rejections_;
    std::vector<std::optional<protocol::SenseData>> pendingSense_;
};

}  // namespace kestrix::gadget
