// The GUI file layer's name grammar over arbitrary text: handle names,
// stream names, labels and GUID texts must never read past the text or
// accept a memory range that wraps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gui_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  const char *name = text.c_str();
  GUI_FILE_NAME parsed;
  if (ParseGuiFileName(name, 3, &parsed) == EFI_SUCCESS) {
    if (parsed.Volume + parsed.VolumeLength >= name + text.size() + 1) __builtin_trap();
    if (parsed.IsDeviceName && parsed.Kind == GUI_FILE_MEMORY &&
        (parsed.Length == 0 || parsed.Length - 1 > ~0ULL - parsed.Start))
      __builtin_trap();
    if (strlen(parsed.FvFile) >= GUI_FILE_NAME_MAX) __builtin_trap();
    std::u16string label;
    for (size_t i = 0; i < parsed.VolumeLength; ++i) label.push_back(static_cast<unsigned char>(parsed.Volume[i]));
    VolumeLabelMatches(parsed.Volume, parsed.VolumeLength, reinterpret_cast<const CHAR16 *>(label.c_str()));
    const EFI_GUID guid = {};
    GuidTextMatches(parsed.FvFile, &guid);
  }
  GUI_STREAM_NAME stream;
  if (ParseGuiStreamName(name, &stream) == EFI_SUCCESS && stream.ExplicitVolume && stream.VolumePath[0] != '\\')
    __builtin_trap();
  return 0;
}
