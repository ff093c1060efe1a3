#pragma once

#include <string>
#include <string_view>

#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "frontend/host_choice.h"

// The reader rules both front ends apply around the dialog: --reader chooses one reader after
// start-up; on the real machine, programming and verifying need a chosen reader when more
// than one is attached; a command that found no reader says what it found instead.
namespace kestrix::frontend {

// Chooses the reader `wanted` names among those the start-up discovery found, presents only
// that reader from then on and runs GetInfo again, so that the table holds it alone and
// Device Sel (which Windows XP refuses to change) is not needed. Returns empty when done,
// else why not, with the readers to choose from. A system whose readers are not reached
// through drive letters (Windows 98, Windows ME) is refused: there Device Sel chooses.
[[nodiscard]] std::string ChooseReader(std::string_view wanted, ChosenHost& host,
                                       app::System& system, app::UpgradeDialog& dialog);

// On the real machine without --reader: why a programming or verify command may not run
// (more than one reader in the table, listed); empty when it may.
[[nodiscard]] std::string SeveralReadersProblem(const ChosenHost& host, const app::System& system);

// The windows' box for the same case: the text that asks for --reader, with the readers;
// empty when the command may run.
[[nodiscard]] std::string SeveralReadersBoxText(const ChosenHost& host, const app::System& system);

// What was found instead of a reader, when the table holds none; empty when it holds one.
[[nodiscard]] std::string NoReaderProblem(const ChosenHost& host, const app::System& system);

}  // namespace kestrix::frontend
