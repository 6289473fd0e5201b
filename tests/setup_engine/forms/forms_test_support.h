// Shared pieces of the form-model tests: a host-firmware fixture that checks
// the pool is back where it started, a small IFR builder, and reading the
// forms packages of a package-list file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "form_set_item.h"
#include "form_tables.h"
#include "ifr_parser.h"
#include "uefi/hii/ifr.h"
#include "uefi_host/host_firmware.h"

namespace forms_test {

using Bytes = std::vector<uint8_t>;

// Starts the host firmware; at the end frees the model and checks that the
// pool holds no more allocations than before.
class FormModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    poolBefore_ = HostPoolAllocationCount();
  }
  void TearDown() override {
    FreeFormTables();
    EXPECT_EQ(HostPoolAllocationCount(), poolBefore_) << "pool allocations leaked";
    HostFirmwareStop();
  }
  uint64_t poolBefore_ = 0;
};

inline void Put16(Bytes &b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes &b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}
inline void PutGuid(Bytes &b, const EFI_GUID &g) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&g);
  b.insert(b.end(), p, p + 16);
}

// Builds IFR op-codes; Op() takes the fields after the 2-byte header.
class Ifr {
 public:
  Ifr &Op(uint8_t opcode, const Bytes &fields, bool scope = false) {
    ops_.push_back(opcode);
    ops_.push_back(uint8_t((fields.size() + 2) | (scope ? 0x80 : 0)));
    ops_.insert(ops_.end(), fields.begin(), fields.end());
    return *this;
  }
  Ifr &End() { return Op(EFI_IFR_END_OP, {}); }
  Ifr &FormSet(const EFI_GUID &guid, uint16_t title, const EFI_GUID &classGuid = EFI_HII_PLATFORM_SETUP_FORMSET_GUID) {
    Bytes f;
    PutGuid(f, guid);
    Put16(f, title);
    Put16(f, 0);
    f.push_back(1);
    PutGuid(f, classGuid);
    return Op(EFI_IFR_FORM_SET_OP, f, true);
  }
  Ifr &Form(uint16_t id, uint16_t title) {
    Bytes f;
    Put16(f, id);
    Put16(f, title);
    return Op(EFI_IFR_FORM_OP, f, true);
  }
  Ifr &VarStore(const EFI_GUID &guid, uint16_t id, uint16_t size, const char *name) {
    Bytes f;
    PutGuid(f, guid);
    Put16(f, id);
    Put16(f, size);
    f.insert(f.end(), name, name + strlen(name) + 1);
    return Op(EFI_IFR_VARSTORE_OP, f);
  }
  // Question header: prompt, help, question id, varstore id, offset, flags.
  static Bytes Question(uint16_t qid, uint16_t varId, uint16_t offset, uint8_t flags = 0) {
    Bytes f;
    Put16(f, 0x10);
    Put16(f, 0x11);
    Put16(f, qid);
    Put16(f, varId);
    Put16(f, offset);
    f.push_back(flags);
    return f;
  }
  Ifr &OneOf(uint16_t qid, uint16_t varId, uint16_t offset, uint8_t sizeFlags, bool scope = true) {
    Bytes f = Question(qid, varId, offset);
    f.push_back(sizeFlags);
    f.insert(f.end(), 3u << (sizeFlags & 3), 0);
    return Op(EFI_IFR_ONE_OF_OP, f, scope);
  }
  Ifr &Numeric(uint16_t qid, uint16_t varId, uint16_t offset, uint8_t sizeFlags, bool scope = true) {
    Bytes f = Question(qid, varId, offset);
    f.push_back(sizeFlags);
    f.insert(f.end(), 3u << (sizeFlags & 3), 0);
    return Op(EFI_IFR_NUMERIC_OP, f, scope);
  }
  Ifr &Checkbox(uint16_t qid, uint16_t varId, uint16_t offset, uint8_t flags, bool scope = false) {
    Bytes f = Question(qid, varId, offset);
    f.push_back(flags);
    return Op(EFI_IFR_CHECKBOX_OP, f, scope);
  }
  Ifr &Option(uint16_t text, uint8_t flags, uint8_t value) {
    Bytes f;
    Put16(f, text);
    f.push_back(flags);
    f.push_back(EFI_IFR_TYPE_NUM_SIZE_8);
    f.push_back(value);
    return Op(EFI_IFR_ONE_OF_OPTION_OP, f);
  }
  Ifr &Default(uint16_t id, uint8_t type, const Bytes &value) {
    Bytes f;
    Put16(f, id);
    f.push_back(type);
    f.insert(f.end(), value.begin(), value.end());
    return Op(EFI_IFR_DEFAULT_OP, f);
  }
  Ifr &Ref(uint16_t qid, uint16_t formId) {
    Bytes f = Question(qid, 0, 0);
    Put16(f, formId);
    return Op(EFI_IFR_REF_OP, f);
  }
  Ifr &Ref3(uint16_t qid, uint16_t formId, const EFI_GUID &formSet) {
    Bytes f = Question(qid, 0, 0);
    Put16(f, formId);
    Put16(f, 0);
    PutGuid(f, formSet);
    return Op(EFI_IFR_REF_OP, f);
  }
  Ifr &Subtitle(uint16_t prompt) {
    Bytes f;
    Put16(f, prompt);
    Put16(f, 0);
    f.push_back(0);
    return Op(EFI_IFR_SUBTITLE_OP, f);
  }
  Ifr &Raw(const Bytes &bytes) {
    ops_.insert(ops_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The forms package: header then the op-codes.
  Bytes Package() const {
    Bytes p;
    Put32(p, uint32_t(ops_.size() + 4) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24));
    p.insert(p.end(), ops_.begin(), ops_.end());
    return p;
  }
  const Bytes &Ops() const { return ops_; }

 private:
  Bytes ops_;
};

// A form set item over a package the test keeps alive.
inline FORM_SET_ITEM MakeItem(Bytes &package, uint64_t handle) {
  FORM_SET_ITEM item = {};
  item.Package = package.data();
  item.PackageSize = package.size();
  item.HiiHandle = handle;
  return item;
}

inline Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The forms packages of a package-list file, each with its header.
inline std::vector<Bytes> FormsPackages(const Bytes &list) {
  std::vector<Bytes> found;
  size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (at + 4 <= list.size()) {
    uint32_t word;
    memcpy(&word, list.data() + at, 4);
    uint32_t length = word & 0xFFFFFF;
    uint8_t type = uint8_t(word >> 24);
    if (length < 4 || at + length > list.size() || type == EFI_HII_PACKAGE_END) {
      break;
    }
    if (type == EFI_HII_PACKAGE_FORMS) {
      found.emplace_back(list.begin() + at, list.begin() + at + length);
    }
    at += length;
  }
  return found;
}

// Finishes the work tables the way the form loading does.
inline void FinishTables() {
  ASSERT_EQ(FinalizeGuidList(), EFI_SUCCESS);
  ASSERT_EQ(FinalizeVariableList(), EFI_SUCCESS);
  ASSERT_EQ(FinalizePageList(), EFI_SUCCESS);
}

// Every control of the finished pages of one HII handle.
inline std::vector<CONTROL_INFO *> ControlsOf(uint64_t handle) {
  std::vector<CONTROL_INFO *> controls;
  for (uint32_t n = 1; n < FinishedPageCount(); n++) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(n, &page) != EFI_SUCCESS || page->HiiHandle != handle) {
      continue;
    }
    for (uint32_t i = 0; i < page->ControlCount; i++) {
      controls.push_back(GetPageControl(page, i));
    }
  }
  return controls;
}

// Pages never form a loop of parents, and every parent exists.
inline void ExpectParentsAcyclic() {
  uint32_t count = FinishedPageCount();
  for (uint32_t n = 1; n < count; n++) {
    uint32_t at = n;
    uint32_t steps = 0;
    while (at != 0 && steps <= count) {
      PAGE_INFO *page = nullptr;
      ASSERT_EQ(GetPageRecord(at, &page), EFI_SUCCESS) << "page " << n << " has a missing ancestor " << at;
      at = page->ParentPage;
      steps++;
    }
    EXPECT_LE(steps, count) << "page " << n << " sits in a loop of parents";
  }
}

}  // namespace forms_test
