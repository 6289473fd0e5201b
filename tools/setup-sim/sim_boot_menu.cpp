// setup-sim's boot-menu commands (see sim_boot_menu.h).
#include "sim_boot_menu.h"

#include <cstdlib>
#include <cstring>

#include "boot_menu.h"
#include "boot_menu_seams.h"
#include "boot_options.h"
#include "driver_runtime.h"
#include "hooks.h"
#include "popup_menu.h"
#include "post_hotkeys.h"
#include "sim_boot_disk.h"
#include "sim_post_flow.h"
#include "startup.h"
#include "uefi_host/boot/host_boot_images.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, as UEFI variables hold it: 0x1234 becomes 34 12.
void Put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

std::string Hex4(unsigned value) {
  char text[8];
  snprintf(text, sizeof(text), "%04X", value & 0xFFFF);
  return text;
}

}  // namespace

// Writes the loader file, then the Boot#### variable, then BootOrder, so the order never gains an
// option whose variable failed to be written. Any other command returns true with *handled false.
bool SimBootMenuLine(const std::vector<std::string> &words, std::string *out, std::string *why, bool *handled) {
  *handled = false;
  if (words.empty() || words[0] != "boot-loader") return true;
  *handled = true;
  char *end = nullptr;
  // The number is always read as hexadecimal, so "10" means Boot0010. With too few words it
  // becomes 0x10000, which is out of range.
  unsigned long number = words.size() >= 3 ? strtoul(words[1].c_str(), &end, 16) : 0x10000;
  if (words.size() < 3 || end == nullptr || *end != 0 || number > 0xFFFF) {
    *why = "boot-loader needs a hexadecimal option number and a description";
    return false;
  }
  std::string description = words[2];
  for (size_t i = 3; i < words.size(); i++) description += " " + words[i];
  // Each option boots a loader of its own on the board's disk.
  Bytes path;
  if (!SimWriteLoader(static_cast<uint16_t>(number), &path, why)) return false;
  // A UEFI load option: 32-bit attributes with the active bit set, the 16-bit path length, the
  // description in UTF-16 with its terminator, then the device path.
  Bytes value = {1, 0, 0, 0};
  Put16(value, static_cast<uint16_t>(path.size()));
  // The cast to an unsigned byte keeps characters from 0x80 up from being sign-extended into the
  // high byte.
  for (char c : description) Put16(value, static_cast<uint8_t>(c));
  Put16(value, 0);
  value.insert(value.end(), path.begin(), path.end());
  std::u16string name = u"Boot";
  for (char c : Hex4(static_cast<unsigned>(number))) name += static_cast<char16_t>(c);
  constexpr UINT32 kAttributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  if (EFI_ERROR(gRT->SetVariable(const_cast<CHAR16 *>(name.c_str()), &EFI_GLOBAL_VARIABLE_GUID, kAttributes,
                                 value.size(), value.data()))) {
    *why = "cannot write the boot option";
    return false;
  }
  Bytes order(512);
  UINTN size = order.size();
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootOrder"), &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size,
                                 order.data()))) {
    // A failed read, as when BootOrder does not exist yet, starts the list empty.
    size = 0;
  }
  order.resize(size);
  bool listed = false;
  // An option already listed keeps its place and is not added twice. The bytes 12 00 03 00 are
  // read as options 0x0012 and 0x0003.
  for (size_t i = 0; i + 1 < order.size(); i += 2) listed |= static_cast<unsigned long>(order[i] | (order[i + 1] << 8)) == number;
  if (!listed) Put16(order, static_cast<uint16_t>(number));
  if (EFI_ERROR(gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &EFI_GLOBAL_VARIABLE_GUID, kAttributes,
                                 order.size(), order.data()))) {
    *why = "cannot write BootOrder";
    return false;
  }
  *out += "boot-loader " + Hex4(static_cast<unsigned>(number)) + " " + description + "\n";
  return true;
}

namespace {

// The popup boot menu as a caller of the show-boot-menu hook runs it: the
// list, the hook's member, then the boot of the choice unless the menu was
// left with Esc (the default boot is the post flow's) or setup was chosen.
EFI_STATUS RunPopupBootMenu(std::string *out) {
  // The list must be built before the menu is shown; a failure ends the command without a menu.
  EFI_STATUS status = BuildBootMenuList();
  if (EFI_ERROR(status)) return status;
  // Cleared first, so that a 1 after the menu comes from this run of it.
  gSetupRequested = 0;
  // The post flow asks for the menu while it waits for the hotkeys; the post
  // manager's popup menu refuses earlier states.
  if (gPostState < 3) gPostState = 3;
  status = static_cast<EFI_STATUS>(ShowBootMenuPopup(0, 0));
  // Leaving with Esc counts as success and returns before the hook, so no choice is acted on.
  if (status == EFI_ABORTED) {
    *out += "bootmenu: left with Esc\n";
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(status)) return status;
  if (gSetupRequested == 1) {
    *out += "bootmenu: setup\n";
  } else {
    *out += "bootmenu: choice " + std::to_string(gBootMenuChoice) + "\n";
  }
  // Reached after a setup choice as well as after a boot choice.
  CallHook(HOOK_BOOT_MENU_CHOICE, BootMenuChoiceThenOthers);
  return EFI_SUCCESS;
}

}  // namespace

// Reads the load options, runs one of the two menus and then reports which loaders ran meanwhile.
// A menu that fails still gets its "boots:" line.
void SimRunBootMenu(std::string *out, bool popup) {
  EFI_STATUS status = EnumerateLoadOptions();
  // The mask drops the high error bit, so EFI_NOT_FOUND prints as 14.
  if (EFI_ERROR(status)) {
    *out += "bootmenu: no boot options (" + std::to_string(status & 0xFF) + ")\n";
    return;
  }
  // The list of runs covers the whole process; remembering its length limits the report to the
  // boots this menu caused.
  size_t before = HostBootImageRuns().size();
  if (popup) {
    status = RunPopupBootMenu(out);
    if (EFI_ERROR(status)) *out += "bootmenu: failed\n";
  } else {
    status = ShowBootMenuAtPost();
    *out += "bootmenu: " + std::string(EFI_ERROR(status) ? "failed" : "choice " + std::to_string(gBootMenuChoice)) +
            "\n";
  }
  std::string boots;
  const std::vector<HostBootImageRun> &runs = HostBootImageRuns();
  for (size_t i = before; i < runs.size(); i++) {
    // Runs of anything but a loader give -1 and are left out. Loaders 0x0012 and 0x0003 run in
    // turn print "boots: 0012 0003".
    int option = SimLoaderOption(runs[i]);
    if (option >= 0) boots += " " + Hex4(static_cast<unsigned>(option));
  }
  *out += "boots:" + (boots.empty() ? std::string(" none") : boots) + "\n";
}
