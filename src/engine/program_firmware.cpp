/*
 * Drives one programming run on an EngineRun. It opens the transport, moves the variant's progress
 * steps through the jump into ISP mode, the program transfer and the verify transfer, and ends
 * through Fail or Succeed. Failures before CountRun pass CountError::No, and those after it
 * CountError::Yes. A program status other than 0xA5 ends the run at once; only a verify answer
 * other than 0x5A sends the loop back to a fresh program transfer.
 */
#include "engine/program_firmware.h"

#include "protocol/isp_status.h"

namespace kestrix::engine {

namespace {

constexpr std::uint32_t JumpWaitMs = 100;
constexpr int Attempts = 3;

// Indexed by attempt number; the first attempt logs no retry line.
constexpr const char* RetryLines[Attempts] = {nullptr,
                                              "Warning! Retry program the Firmware : 1st Time!!!",
                                              "Warning! Retry program the Firmware : 2st Time!!!"};

}  // namespace

EngineResult ProgramFirmware(EngineContext& context, std::uint32_t length) {
    using protocol::IspWriteMode;
    EngineRun run(context);
    if (!run.Open(length)) return run.Result();
    // The variant's seven progress points, used in order from steps[0] to steps[6].
    const auto& steps = run.Variant().steps;
    device::Transport& transport = run.Transport();

    run.ShowDialog("    ISP status : ", run.Variant().textArea);
    run.Step(steps[0]);

    if (!transport.JumpToIsp()) {
        const char* text = "Error!!! JMP ISP STATUS ERROR!!!";
        return run.Fail(EngineFailure::JumpToIsp, text, text, CountError::No);
    }
    run.Wait(JumpWaitMs);
    std::uint8_t status = 0;
    if (!transport.GetIspStatus(status)) {
        const char* text = "Error!!! GET ISP STATUS ERROR!!!";
        return run.Fail(EngineFailure::JumpStatusRequest, text, text, CountError::No);
    }
    if (status != protocol::StatusInIsp) {
        const std::string text = "Error!!! DEBUG : JMP ISP reponse status : " + StatusHex(status) +
                                 "\nError!!! JMP ISP reponse status  != 0x9c !!!";
        return run.Fail(EngineFailure::JumpStatus, text, text, CountError::No);
    }
    run.AppendLine({"SUCCESS! ISP STATUS:", StatusHex(status), " [Firmware jump into ISP now]"});
    run.ShowLog();
    run.Step(steps[1]);
    // The run counts itself only after the device has answered 0x9C, so the jump failures above
    // leave the counters alone.
    run.CountRun();

    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (RetryLines[attempt] != nullptr) run.AppendLine(RetryLines[attempt]);
        run.ShowLog();
        if (!run.WriteBlock(protocol::IspWriteMode::Program)) {
            const char* text = "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
            return run.Fail(EngineFailure::ProgramTransfer, text, text, CountError::Yes);
        }
        run.Step(steps[2]);
        if (!transport.GetIspStatus(status)) {
            const char* text = "Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!";
            return run.Fail(EngineFailure::ProgramStatusRequest, text, text, CountError::Yes);
        }
        run.Step(steps[3]);
        if (status != protocol::StatusBlockWritten) {
            const char* text = "ERROR!!! JMP ISP reponse status  != 0xA5 !!!";
            return run.Fail(EngineFailure::ProgramStatus, text, text, CountError::Yes);
        }
        run.Step(steps[4]);
        run.AppendLine({"SUCCESS! ISP STATUS:", StatusHex(status), " [Write Data sucessfull]"});
        run.ShowLog();

        // In the table only the Aspi variant has a pause here, 3000 ms.
        if (run.Variant().waitBeforeVerifyMs != 0) run.Wait(run.Variant().waitBeforeVerifyMs);
        if (!run.WriteBlock(protocol::IspWriteMode::Verify)) {
            const char* text = "ERROR!!! ISP VERIFY Transfer Data Error!!!";
            return run.Fail(EngineFailure::VerifyTransfer, text, text, CountError::Yes);
        }
        run.Step(steps[5]);
        status = 0;
        if (!transport.GetIspStatus(status)) {
            const char* text = "ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!";
            return run.Fail(EngineFailure::VerifyStatusRequest, text, text, CountError::Yes);
        }
        if (status == protocol::StatusVerifyPass) {
            run.Step(steps[6]);
            run.AppendLine(
                {"SUCCESS! ISP STATUS:", StatusHex(status), " [Verify Data sucessfull]"});
            // Only the success count is raised here; errors pass CountError::Yes to Fail.
            ++context.counters.successCount;
            return run.Succeed();
        }
    }

    // status holds the third verify answer here: 0x33 is a mismatch, anything else an unknown
    // answer.
    if (status == protocol::StatusVerifyFail) {
        const char* text = "Error!!! ISP Data Verify Error, Program Fail!!!";
        return run.Fail(EngineFailure::VerifyMismatch, text, text, CountError::Yes);
    }
    return run.Fail(EngineFailure::VerifyUnknownStatus,
                    "Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
                    "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!", CountError::Yes);
}

}  // namespace kestrix::engine
