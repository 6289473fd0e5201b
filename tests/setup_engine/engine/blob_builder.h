// Small builders for the engine's stored inputs: a setup-data blob with a
// variable list (and a root page, a GUID list, optional compiled pages) and
// NVAR store images. Tests use them where a fixture must be damaged on
// purpose or differ from the board's.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control_info.h"
#include "nvar_record.h"
#include "page_info.h"
#include "setup_data_blob.h"
#include "setup_guid_entry.h"
#include "variable_info.h"

namespace engine_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes &b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes &b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}
inline void PutAt32(Bytes &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
inline void Align(Bytes &b, size_t to) {
  while (b.size() % to) b.push_back(0);
}

struct VariableSpec {
  EFI_GUID guid;
  std::u16string name;
  uint32_t attributes = 7;
  uint32_t flags = 0;
  uint16_t size = 0;
  uint32_t varStoreId = 0;
};

inline VARIABLE_INFO MakeVariable(const VariableSpec &spec) {
  VARIABLE_INFO v = {};
  v.Guid = spec.guid;
  memcpy(VariableName(&v), spec.name.data(), std::min<size_t>(spec.name.size(), 39) * 2);
  v.Attributes = spec.attributes;
  v.VarStoreId = spec.varStoreId;
  v.Flags = spec.flags;
  v.Size = spec.size;
  return v;
}

// A blob: header, info record, page list with the root page (one entry
// leading nowhere), the control area with that entry, the variable list, no form-set
// records, an empty special list and a GUID list of the own form set.
inline Bytes BuildBlob(const EFI_GUID &own, const std::vector<VariableSpec> &variables) {
  Bytes b(sizeof(SETUP_DATA_BLOB_HEADER), 0);
  SETUP_DATA_BLOB_HEADER h = {};
  h.OwnFormSetGuid = own;
  h.InfoOffset = uint32_t(b.size());
  b.resize(b.size() + sizeof(SETUP_DATA_INFO), 0);
  Align(b, 8);
  uint32_t rootPage = uint32_t(b.size());
  PAGE_INFO root = {};
  root.ControlCount = 1;
  b.insert(b.end(), reinterpret_cast<uint8_t *>(&root), reinterpret_cast<uint8_t *>(&root) + sizeof(root));
  Put32(b, 0);
  Align(b, 8);
  h.PageListOffset = uint32_t(b.size());
  Put32(b, 1);
  Put32(b, rootPage);
  Align(b, 8);
  // The control area: one root entry that leads nowhere.
  h.ControlAreaOffset = uint32_t(b.size());
  CONTROL_INFO entry = {};
  entry.Type = CONTROL_TYPE_SUBMENU;
  entry.DestinationPage = CONTROL_NO_DESTINATION;
  entry.Flags = CONTROL_FLAG_PARSED;
  b.insert(b.end(), reinterpret_cast<uint8_t *>(&entry), reinterpret_cast<uint8_t *>(&entry) + sizeof(entry));
  Align(b, 8);
  h.VariableListOffset = uint32_t(b.size());
  Put32(b, uint32_t(variables.size()));
  size_t offsets = b.size();
  b.resize(b.size() + 4 * variables.size(), 0);
  Align(b, 8);
  for (size_t i = 0; i < variables.size(); i++) {
    PutAt32(b, offsets + 4 * i, uint32_t(b.size() - h.VariableListOffset));
    VARIABLE_INFO v = MakeVariable(variables[i]);
    b.insert(b.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + sizeof(v));
  }
  h.FormSetRecordsOffset = uint32_t(b.size());
  h.SpecialVariableListOffset = uint32_t(b.size());
  Put32(b, 0);
  Align(b, 4);
  h.GuidListOffset = uint32_t(b.size());
  Put32(b, 1);
  Put32(b, 8);
  SETUP_GUID_ENTRY guid = {};
  guid.Guid = own;
  b.insert(b.end(), reinterpret_cast<uint8_t *>(&guid), reinterpret_cast<uint8_t *>(&guid) + sizeof(guid));
  memcpy(b.data(), &h, sizeof(h));
  return b;
}

// One NVAR record.
struct NvarSpec {
  uint8_t flags = NVAR_FLAG_VALID | NVAR_FLAG_GUID_INLINE;
  EFI_GUID guid = {};
  uint8_t guidIndex = 0;
  std::u16string name;
  Bytes data;
  bool checksum = false;      // extended header with a checksum byte
  int sumAdjust = 0;          // added to the checksum to break it
  uint32_t next = NVAR_NO_NEXT;
};

inline Bytes NvarRecord(const NvarSpec &s) {
  Bytes r = {'N', 'V', 'A', 'R', 0, 0, 0, 0, 0, 0};
  uint8_t flags = s.flags | (s.checksum ? NVAR_FLAG_EXT_HEADER : 0);
  r[6] = uint8_t(s.next);
  r[7] = uint8_t(s.next >> 8);
  r[8] = uint8_t(s.next >> 16);
  r[9] = flags;
  if (!(flags & NVAR_FLAG_DATA_ONLY)) {
    if (flags & NVAR_FLAG_GUID_INLINE) {
      const uint8_t *g = reinterpret_cast<const uint8_t *>(&s.guid);
      for (int i = 0; i < 16; i++) r.push_back(g[i]);
    } else {
      r.push_back(s.guidIndex);
    }
    for (char16_t c : s.name) {
      if (flags & NVAR_FLAG_ASCII_NAME) {
        r.push_back(uint8_t(c));
      } else {
        Put16(r, c);
      }
    }
    if (flags & NVAR_FLAG_ASCII_NAME) {
      r.push_back(0);
    } else {
      Put16(r, 0);
    }
  }
  r.insert(r.end(), s.data.begin(), s.data.end());
  if (s.checksum) {
    r.push_back(NVAR_EXT_CHECKSUM);
    r.push_back(0);  // checksum byte
    Put16(r, 4);     // extended header size
  }
  uint16_t size = uint16_t(r.size());
  r[4] = uint8_t(size);
  r[5] = uint8_t(size >> 8);
  if (s.checksum) {
    uint8_t sum = uint8_t(r[9] + r[4] + r[5]);
    for (size_t i = 10; i < r.size(); i++) sum = uint8_t(sum + r[i]);
    r[r.size() - 3] = uint8_t(-sum + s.sumAdjust);
  }
  return r;
}

}  // namespace engine_test
