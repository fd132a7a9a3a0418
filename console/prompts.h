// The one-key question, the break key and the exit report.
//
// AskOption shows a text whose "~" marks the next character as a hot key,
// shown as "(K)" in the highlight colour, and returns the chosen option's
// number: Enter gives 0, a hot key its position, other keys are ignored.
// Below message level Warnings it returns 0 at once without showing anything.
#pragma once

#include <cstdint>
#include <string_view>

#include "runstate/settings.h"

namespace qkyt {

// 1 after a first break until the run loop has asked about it.
inline std::uint16_t& BreakPending = TheRun.console.breakPending;
// The break checking state found at start-up, put back at exit. The host
// has no such switch (breaks are served at safe points), so this holds a
// stand-in.
inline std::uint16_t& SavedBreakState = TheRun.console.savedBreakState;

int AskOption(std::string_view text);

// Clears BreakPending, notes the break state to put back and installs
// OnBreak as the break handler (part of the start of a run).
void StartBreakHandling();

// The break handler, run at a safe point for each break: the first raises
// BreakPending and warns; a second one ends the program with
// kBreakAbortExit (130) by EndProgram, through the exit routines as every
// end goes, unless the program is ending already. Returns 1 to resume.
int OnBreak();

void RestoreBreakState();

// The exit routine: removes the progress window, closes and reports an
// archive that is still open (currentArchive, through closeArchive),
// restores the break state.
void AbnormalExit();

}  // namespace qkyt
