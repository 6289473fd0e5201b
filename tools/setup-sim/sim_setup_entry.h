// setup-sim's setup session at post time: what the post flow's
// RunGraphicalSetup runs while the graphical setup is not part of the build.
// A boot menu requested at post (post state 6) comes first, as the text
// "BBS MENU" screen, booting the choice and then the other enabled
// entries; then the text setup opens on the engine's pages, its boot-order
// questions given one option per boot option as the graphical setup's page
// builder gives them.
#pragma once

#include "uefi/uefi.h"

enum class SimSetupOutcome { kLeft, kSaved };

// What Del or F2 at post opens: the driver's graphical setup, or (the
// script's `setup-screen text`) the text setup.
extern bool gSimTextSetupAtPost;

// Runs the boot menu when asked for and the setup; *outcome tells
// whether the text setup was left by saving (the caller then resets).
EFI_STATUS SimRunSetupSession(SimSetupOutcome *outcome);

// Gives every boot-order and driver-order question of the parsed pages
// its options: one per option of the list and "Disabled".
VOID SimBuildPriorityQuestions();
