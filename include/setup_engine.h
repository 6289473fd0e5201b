// The setup engine's public entry points: the driver entry and teardown,
// the variable cache, stored defaults, save, discard, load defaults and the
// variable snapshot. Tests, the simulator and the other subsystems reach the
// engine's state through these.
#pragma once

#include "uefi/uefi.h"
#include "variable_cache_entry.h"
#include "variable_info.h"

// ---- Start-up and teardown ----

// The driver's entry: registers the program's package list, loads the
// setup-data blob and the variable cache, raises HOOK_ENGINE_STARTED,
// installs the engine's protocols and watches for the consoles.
EFI_STATUS EFIAPI SetupEngineMain(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *systemTable);
// Tears the engine down and returns `status` unchanged.
EFI_STATUS ExitSetupEngine(EFI_STATUS status);
// Everything start-up and the engine's later work set up, freed and closed
// (ExitSetupEngine, then the defaults caches, the form update queue, the
// expression stacks, the blob, the notifications, the installed protocols
// and the program's package list), every engine global as at load: the
// driver's unload, and tools and tests that start the engine again.
VOID ReleaseSetupEngine();
// What the engine calls of the post-time library (post_time_operations.h);
// the driver hands it over before SetupEngineMain. Null puts the engine's
// stand-ins back.
struct POST_TIME_OPERATIONS;
VOID SetPostTimeOperations(const POST_TIME_OPERATIONS *operations);
// What the engine and the post-time library call of the graphical setup
// (gui_setup_operations.h); null puts the stand-ins back.
struct GUI_SETUP_OPERATIONS;
VOID SetGuiSetupOperations(const GUI_SETUP_OPERATIONS *operations);

// ---- The variable cache ----

// The working cache and the two defaults caches, one entry per variable of
// the current variable list (gVariableCacheEntries); null until loaded.
extern VARIABLE_CACHE_ENTRY *gVariableCache;
extern VARIABLE_CACHE_ENTRY *gStdDefaultsCache;
extern VARIABLE_CACHE_ENTRY *gMfgDefaultsCache;
extern UINT32 gVariableCacheEntries;
// Set by SetSetupValue for indexes that count as user changes.
extern UINT8 gSetupValuesModified;

// Storage value of a variable in a new pool buffer (null when it has none).
UINT8 *ReadSetupVariable(UINT32 index, UINT64 *size);
// Writes a variable to storage and refreshes its working-cache entry.
EFI_STATUS WriteSetupVariable(UINT32 index, const VOID *buffer, UINT64 size);
// Question-value access to the working cache (or the standard defaults).
EFI_STATUS GetSetupValue(UINT32 index, UINT32 offset, UINT32 size, VOID *buffer, UINT8 useDefaults);
EFI_STATUS SetSetupValue(UINT32 index, UINT32 offset, UINT32 size, const VOID *buffer);
EFI_STATUS PutSetupValue(UINT32 index, UINT32 offset, UINT32 size, const VOID *buffer);
// Builds the working cache in *cache from storage (defaults fill entries
// storage does not have when `defaults` is given).
EFI_STATUS LoadVariableCache(VARIABLE_CACHE_ENTRY **cache, const VARIABLE_CACHE_ENTRY *defaults);
// The engine's data set-up when setup starts: forms, defaults, cache.
EFI_STATUS InitSetupData();

// ---- Stored defaults ----

// Builds both defaults caches (storage, control defaults, the "StdDefaults"
// and "MfgDefaults" images) and the default orders.
EFI_STATUS LoadDefaultImages();

// ---- Save, discard, load defaults, snapshot ----

extern UINT8 gChangesSaved;
extern UINT8 gResetRequired;
extern UINT8 gLoadingDefaults;

// Writes every cached variable. Null template: no confirmation asked.
// FALSE when refused, when a check fails or when any write failed.
BOOLEAN SaveSetupChanges(const VOID *confirmTemplate);
BOOLEAN SaveChangesAndReset();
// Reloads the working cache from storage. `ask` asks first.
EFI_STATUS DiscardSetupChanges(BOOLEAN ask, UINT64 unused);
// Copies a defaults cache (gStdDefaultsCache or gMfgDefaultsCache) into the
// working cache. Null template: no confirmation asked.
VOID LoadSetupDefaults(const VARIABLE_CACHE_ENTRY *defaults, const VOID *confirmTemplate);
VOID SaveVariableSnapshot();
VOID RestoreVariableSnapshot();
