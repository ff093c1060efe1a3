/*
 * Drives one verify run on an EngineRun: the same jump into ISP mode as programming, then up to
 * three verify transfers with no program transfer between them. Every failure passes
 * CountError::No and CountRun is never called, so the counters stay as they were. Progress moves
 * by VerifyStep after the opening, after 0x9C and on a pass, whatever the transport's variant
 * holds.
 */
#include "engine/verify_firmware.h"

#include "protocol/isp_status.h"

namespace kestrix::engine {

namespace {

constexpr std::uint32_t JumpWaitMs = 100;
constexpr int Attempts = 3;
// The same step for every transport; a run that passes makes three steps, 5 + 5 + 5 = 15.
constexpr int VerifyStep = 5;

constexpr const char* RetryLines[Attempts] = {nullptr,
                                              "Warning! Retry Verify the Firmware : 1st Time!!!",
                                              "Warning! Retry Verify the Firmware : 2st Time!!!"};

}  // namespace

EngineResult VerifyFirmware(EngineContext& context, std::uint32_t length) {
    EngineRun run(context);
    if (!run.Open(length)) return run.Result();
    device::Transport& transport = run.Transport();

    // The text area starts with the status log here for every transport, unlike programming, which
    // takes it from the variant.
    run.ShowDialog("Verify status : ", TextAreaStart::StatusLog);
    run.Step(VerifyStep);

    // The box names ISP where the report line names Verify.
    if (!transport.JumpToIsp()) {
        return run.Fail(EngineFailure::JumpToIsp, "Error!!! JMP ISP STATUS ERROR!!!",
                        "Error!!! JMP Verify STATUS ERROR!!!", CountError::No);
    }
    run.Wait(JumpWaitMs);
    std::uint8_t status = 0;
    if (!transport.GetIspStatus(status)) {
        return run.Fail(EngineFailure::JumpStatusRequest, "Error!!! GET ISP STATUS ERROR!!!",
                        "Error!!! GET Verify STATUS ERROR!!!", CountError::No);
    }
    if (status != protocol::StatusInIsp) {
        const std::string text =
            "Error!!! DEBUG : JMP Verify reponse status : " + StatusHex(status) +
            "\nError!!! JMP ISP reponse status  != 0x9c !!!";
        return run.Fail(EngineFailure::JumpStatus, text, text, CountError::No);
    }
    run.AppendLine({"SUCCESS! Verify STATUS:", StatusHex(status), " [Start Verify Firmware now]"});
    run.ShowLog();
    run.Step(VerifyStep);

    // A retry resends only the verify block; the device is never reprogrammed between attempts.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (RetryLines[attempt] != nullptr) run.AppendLine(RetryLines[attempt]);
        run.ShowLog();
        if (!run.WriteBlock(protocol::IspWriteMode::Verify)) {
            const char* text = "ERROR!!! ISP VERIFY Transfer Data Error!!!";
            return run.Fail(EngineFailure::VerifyTransfer, text, text, CountError::No);
        }
        // Cleared before each request, so after the loop status is the third verify answer.
        status = 0;
        if (!transport.GetIspStatus(status)) {
            const char* text = "ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!";
            return run.Fail(EngineFailure::VerifyStatusRequest, text, text, CountError::No);
        }
        if (status == protocol::StatusVerifyPass) {
            run.Step(VerifyStep);
            run.AppendLine(
                {"SUCCESS! Verify STATUS:", StatusHex(status), " [Verify Data sucessfull]"});
            run.ShowLog();
            return run.Succeed();
        }
    }

    // 0x33 on the last attempt means the firmware differs from the image; any other answer falls
    // through to the unknown-status failure.
    if (status == protocol::StatusVerifyFail) {
        const char* text = "Error!!! Uncorrect Firmware version, Verify Fail !!!";
        return run.Fail(EngineFailure::VerifyMismatch, text, text, CountError::No);
    }
    return run.Fail(EngineFailure::VerifyUnknownStatus,
                    "Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
                    "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!",
                    CountError::No);
}

}  // namespace kestrix::engine
