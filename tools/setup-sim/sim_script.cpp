// The simulator's script commands and its print of the engine's model.
#include "sim_script.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "form_loading.h"
#include "form_set_item.h"
#include "form_tables.h"
#include "setup_engine.h"
#include "uefi_host/runtime/host_runtime.h"
#include "variable_info.h"

namespace {

std::string Hex(uint64_t value, int digits) {
  char text[24];
  snprintf(text, sizeof(text), "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string NameOf(const VARIABLE_INFO *variable) {
  std::string name;
  const CHAR16 *chars = VariableName(variable);
  for (size_t i = 0; i < VARIABLE_NAME_CHARS && chars[i] != 0; i++) name.push_back(static_cast<char>(chars[i]));
  return name;
}

bool ParseNumber(const std::string &text, uint64_t *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  *value = strtoull(text.c_str(), &end, 0);
  return end != nullptr && *end == 0;
}

// A variable by index or by name.
bool FindVariable(const std::string &word, UINT32 *index) {
  uint64_t number = 0;
  UINT32 count = FinishedVariableCount();
  if (ParseNumber(word, &number)) {
    *index = static_cast<UINT32>(number);
    return number < count;
  }
  for (UINT32 i = 0; i < count; i++) {
    if (NameOf(GetVariableRecord(i)) == word) {
      *index = i;
      return true;
    }
  }
  return false;
}

std::string CachedBytes(UINT32 index, uint64_t offset, uint64_t width) {
  std::string text;
  if (gVariableCache == nullptr || index >= gVariableCacheEntries) return "not cached";
  const VARIABLE_CACHE_ENTRY &entry = gVariableCache[index];
  uint64_t end = width == 0 ? entry.Size : offset + width;
  for (uint64_t at = offset; at < end; at++) {
    char byte[4];
    snprintf(byte, sizeof(byte), "%02x", at < entry.Size && entry.Buffer != nullptr ? entry.Buffer[at] : 0);
    text += byte;
  }
  return text.empty() ? "empty" : text;
}

bool RunLine(const std::vector<std::string> &words, std::string *out, std::string *why, bool *reset) {
  const std::string &command = words[0];
  UINT32 index = 0;
  if (command == "setup" && words.size() == 1) {
    EFI_STATUS status = InitSetupData();
    *out += "setup: " + Hex(status, 1) + "\n";
    return true;
  }
  if (command == "set" && words.size() == 5) {
    uint64_t offset = 0, width = 0, value = 0;
    if (!FindVariable(words[1], &index) || !ParseNumber(words[2], &offset) || !ParseNumber(words[3], &width) ||
        !ParseNumber(words[4], &value) || width == 0 || width > 8) {
      *why = "set needs a known variable, an offset, a width of 1 to 8 and a value";
      return false;
    }
    EFI_STATUS status = SetSetupValue(index, static_cast<UINT32>(offset), static_cast<UINT32>(width), &value);
    if (EFI_ERROR(status)) {
      *why = "SetSetupValue failed: " + Hex(status, 1);
      return false;
    }
    return true;
  }
  if (command == "save" && words.size() == 1) {
    *out += std::string("save: ") + (SaveSetupChanges(nullptr) ? "done" : "failed") + "\n";
    return true;
  }
  if (command == "discard" && words.size() == 1) {
    *out += "discard: " + Hex(DiscardSetupChanges(FALSE, 0), 1) + "\n";
    return true;
  }
  if (command == "defaults" && words.size() == 2 && (words[1] == "std" || words[1] == "mfg")) {
    LoadSetupDefaults(words[1] == "std" ? gStdDefaultsCache : gMfgDefaultsCache, nullptr);
    *out += "defaults: " + words[1] + "\n";
    return true;
  }
  if (command == "print" && (words.size() == 2 || words.size() == 4)) {
    uint64_t offset = 0, width = 0;
    if (!FindVariable(words[1], &index) ||
        (words.size() == 4 && (!ParseNumber(words[2], &offset) || !ParseNumber(words[3], &width)))) {
      *why = "print needs a known variable and optionally an offset and a width";
      return false;
    }
    *out += "value " + std::to_string(index) + " " + NameOf(GetVariableRecord(index)) + " " +
            std::to_string(offset) + " " + CachedBytes(index, offset, width) + "\n";
    return true;
  }
  if (command == "reset" && words.size() == 1) {
    *reset = true;
    return true;
  }
  *why = "unknown command";
  return false;
}

}  // namespace

bool RunSimScript(const std::vector<std::string> &lines, std::string *out, std::string *err, bool *reset) {
  *reset = false;
  for (size_t i = 0; i < lines.size() && !*reset; i++) {
    std::string line = lines[i].substr(0, lines[i].find('#'));
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) continue;
    std::string why;
    if (!RunLine(words, out, &why, reset)) {
      *err += "setup-sim: script line " + std::to_string(i + 1) + " (" + line + "): " + why + "\n";
      return false;
    }
  }
  return true;
}

void PrintEngineModel(std::string *out) {
  for (UINT32 i = 0; i < gFormSetItemCount; i++) {
    const FORM_SET_ITEM &item = gFormSetItems[i];
    if (i == gOwnFormSetItem || item.Package == nullptr || item.PackageSize < 22) continue;
    EFI_GUID guid;
    memcpy(&guid, item.Package + 6, sizeof(guid));
    char text[40];
    snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
             guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
             guid.Data4[6], guid.Data4[7]);
    *out += "formset " + std::string(text) + " class " + Hex(item.Class, 4) + " status " +
            Hex(FormSetItemStatus(i), 1) + "\n";
  }
  UINT32 pages = FinishedPageCount();
  for (UINT32 number = 0; number < pages; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page))) continue;
    *out += "page " + std::to_string(number) + " form " + Hex(page->FormId, 4) + " parent " +
            std::to_string(page->ParentPage) + " controls " + std::to_string(page->ControlCount) + "\n";
  }
  UINT32 variables = FinishedVariableCount();
  for (UINT32 index = 0; index < variables; index++) {
    const VARIABLE_INFO *variable = GetVariableRecord(index);
    uint64_t cached = gVariableCache != nullptr && index < gVariableCacheEntries ? gVariableCache[index].Size : 0;
    *out += "variable " + std::to_string(index) + " \"" + NameOf(variable) + "\" size " +
            std::to_string(variable->Size) + " cached " + std::to_string(cached) + "\n";
  }
  *out += "loaded formsets " + std::to_string(gFormSetItemCount > 0 ? gFormSetItemCount - 1 : 0) + " pages " +
          std::to_string(pages) + " variables " + std::to_string(variables) + " writes " +
          std::to_string(HostVariableStoreWriteCount()) + "\n";
}
