// setup-blob: builds the setup-data blob, the "StdDefaults" and "MfgDefaults"
// NVRAM images and the board's first-boot variables from the blob source and
// the board's form package lists, with the engine's own parser and table
// builders, so the blob always has the layout the engine reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blob_source.h"
#include "uefi_host/runtime/variable_store.h"

struct BlobOutputs {
  std::vector<uint8_t> blob;      // without the section's sub-type GUID
  std::vector<uint8_t> stdImage;  // NVAR store images
  std::vector<uint8_t> mfgImage;
  HostVariableMap firstBoot;      // non-volatile variables of a new board
};

// File names written into the output folder.
inline constexpr const char *kBlobFileName = "setup_data.bin";
inline constexpr const char *kStdDefaultsFileName = "StdDefaults.nvar";
inline constexpr const char *kMfgDefaultsFileName = "MfgDefaults.nvar";
inline constexpr const char *kFirstBootFileName = "first_boot.vars";

// Builds everything inside a running host firmware with HII installed.
// `forms` are the package lists (file name and bytes). False with the
// reason in *error.
bool BuildSetupBlob(const BlobSource &source, const std::vector<std::string> &formFiles,
                    const std::vector<std::vector<uint8_t>> &forms, BlobOutputs *outputs, std::string *error);

// The whole tool: reads the files, runs one host-firmware session, writes
// the four outputs. Returns the exit status (0, or 1 with messages in *err).
int RunSetupBlob(const std::string &sourcePath, const std::string &outDir, const std::vector<std::string> &formFiles,
                 std::string *err);
