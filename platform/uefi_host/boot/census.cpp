// The boot services' census: counts of what is allocated, created and
// installed, and the difference between two of them in words.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "boot/boot_internal.h"
#include "boot/event_registry.h"
#include "boot/host_boot.h"

namespace {

// Takes a snapshot of what the boot services hold and reports how two snapshots differ, one line
// per change. HostBootCensusNow gathers the counts from the pool, event, handle and image code and
// sorts the protocol GUIDs. HostBootCensusDifference compares two such results and relies on that
// sorting. It also reads the live pool to describe new blocks, so it should run right after the
// second snapshot is taken.
std::string GuidText(const EFI_GUID &guid) {
  char text[40];
  snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
           guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
           guid.Data4[6], guid.Data4[7]);
  return text;
}

// Size, allocation number and the first bytes as hex and as text.
std::string BlockText(const HostPoolBlock &block) {
  std::string text = std::to_string(block.size) + " bytes, #" + std::to_string(block.serial) + ": ";
  const uint8_t *bytes = static_cast<const uint8_t *>(block.address);
  // At most 32 bytes are shown, and a smaller block is never read past its end.
  size_t shown = block.size < 32 ? block.size : 32;
  std::string chars;
  for (size_t i = 0; i < shown; i++) {
    char hex[4];
    snprintf(hex, sizeof(hex), "%02x", bytes[i]);
    text += hex;
    // Unprintable bytes become dots, so the bytes 41 00 end up as "4100 A.".
    chars += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  }
  return text + " " + chars;
}

// Byte order in memory, not numeric order. Any order would do as long as the sort and both set
// differences use the same one.
bool GuidLess(const EFI_GUID &a, const EFI_GUID &b) { return memcmp(&a, &b, sizeof(EFI_GUID)) < 0; }

}  // namespace

HostBootCensus HostBootCensusNow() {
  HostBootCensus census;
  // With no firmware running the census keeps its default values.
  if (!HostFirmwareRunning()) return census;
  census.poolBlocks = HostPoolAllocationCount();
  census.poolBytes = HostPoolBytesInUse();
  std::vector<HostPoolBlock> blocks = HostPoolBlocks();
  // Serves as the mark between old and new blocks, which holds as long as HostPoolBlocks lists
  // them in allocation order.
  census.poolSerial = blocks.empty() ? 0 : blocks.back().serial;
  census.pageBlocks = HostPageAllocationCount();
  for (EFI_EVENT id : host_boot::EventList()) {
    census.events++;
    const host_boot::EventRecord *event = host_boot::FindEvent(id);
    if (event != nullptr && event->timerArmed) census.armedTimers++;
  }
  host_boot::DatabaseCensus(&census);
  // std::set_difference needs both of its ranges sorted by the same comparison.
  std::sort(census.interfaces.begin(), census.interfaces.end(), GuidLess);
  census.images = host_boot::ImageCount();
  const EFI_SYSTEM_TABLE *st = host_boot::SystemTable();
  census.configurationTables = st != nullptr ? st->NumberOfTableEntries : 0;
  census.tpl = host_boot::CurrentTpl();
  return census;
}

std::string HostBootCensusDifference(const HostBootCensus &before, const HostBootCensus &after) {
  std::string text;
  // Equal values add nothing, so an unchanged census yields an empty string; 3 and 5 events give
  // "events: 3 -> 5".
  auto count = [&](const char *what, uint64_t a, uint64_t b) {
    if (a != b) text += std::string(what) + ": " + std::to_string(a) + " -> " + std::to_string(b) + "\n";
  };
  count("pool blocks", before.poolBlocks, after.poolBlocks);
  count("pool bytes", before.poolBytes, after.poolBytes);
  if (before.poolBlocks != after.poolBlocks || before.poolBytes != after.poolBytes) {
    for (const HostPoolBlock &block : HostPoolBlocks()) {
      // With a poolSerial of 40, block #41 is listed and #40 is not. Blocks freed since then show
      // only in the counts above.
      if (block.serial > before.poolSerial) text += "  pool block " + BlockText(block) + "\n";
    }
  }
  count("page blocks", before.pageBlocks, after.pageBlocks);
  count("events", before.events, after.events);
  count("armed timers", before.armedTimers, after.armedTimers);
  count("handles", before.handles, after.handles);
  count("open records", before.opens, after.opens);
  count("notify registrations", before.registrations, after.registrations);
  count("images", before.images, after.images);
  count("configuration tables", before.configurationTables, after.configurationTables);
  count("TPL", before.tpl, after.tpl);
  std::vector<EFI_GUID> added, missing;
  // Duplicates count: a GUID present twice before and three times after is reported as added once.
  std::set_difference(after.interfaces.begin(), after.interfaces.end(), before.interfaces.begin(),
                      before.interfaces.end(), std::back_inserter(added), GuidLess);
  std::set_difference(before.interfaces.begin(), before.interfaces.end(), after.interfaces.begin(),
                      after.interfaces.end(), std::back_inserter(missing), GuidLess);
  for (const EFI_GUID &guid : added) text += "protocol added: " + GuidText(guid) + "\n";
  for (const EFI_GUID &guid : missing) text += "protocol missing: " + GuidText(guid) + "\n";
  return text;
}
