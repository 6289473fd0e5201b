// The bench of expression_fixture.h: package list, cache and form tables.
#include "expression_fixture.h"

namespace expr_test {

namespace {

// A question op-code of `length` bytes: header, question header (id,
// varstore 1, offset), and `flags` at byte 13 when it has one.
std::vector<uint8_t> Question(uint8_t op, uint8_t length, uint16_t id, uint16_t offset, uint8_t flags = 0) {
  // Fields not set below stay zero, among them the prompt and help ids and the limits of a
  // numeric.
  std::vector<uint8_t> bytes(length, 0);
  bytes[0] = op;
  // The scope bit, the top bit of this byte, stays clear, so the op-code stands alone and needs no
  // End.
  bytes[1] = length;
  memcpy(&bytes[6], &id, 2);
  uint16_t varStore = 1;
  memcpy(&bytes[8], &varStore, 2);
  memcpy(&bytes[10], &offset, 2);
  // Byte 13 exists only from a length of 14 on. The 14-byte check box and date have it as their
  // last byte and keep the default 0.
  if (length > 13) bytes[13] = flags;
  return bytes;
}

// The finished-list shape: count, then offsets from the list's first byte
// of records that follow the list.
std::vector<uint8_t> ListBlock(const std::vector<std::vector<uint8_t>> &records) {
  std::vector<uint8_t> block;
  uint32_t count = static_cast<uint32_t>(records.size());
  auto put32 = [&block](uint32_t v) {
    auto bytes = Le(v, 4);
    block.insert(block.end(), bytes.begin(), bytes.end());
  };
  put32(count);
  // The first record follows the count and one 4-byte offset per record: with four records it
  // starts at 4 + 16 = 20. Each later offset adds the size of the record before it.
  uint32_t offset = 4 + 4 * count;
  for (const auto &record : records) {
    put32(offset);
    offset += static_cast<uint32_t>(record.size());
  }
  for (const auto &record : records) block.insert(block.end(), record.begin(), record.end());
  return block;
}

}  // namespace

// An en-US string package holding string 1, in a list of its own.
void ExpressionTest::RegisterPackageList() {
  // SetUp registers the list before it notes the pool count, so blocks the database holds for it
  // are not taken for leaks in TearDown.
  std::vector<uint8_t> package(sizeof(EFI_HII_STRING_PACKAGE_HDR), 0);
  const char language[] = "en-US";
  package.insert(package.end(), language, language + sizeof(language));
  // Measured after the language and its terminating zero, this is where the string blocks begin.
  // It therefore serves both as the header size and as the string offset.
  uint32_t headerSize = static_cast<uint32_t>(package.size());
  package.push_back(EFI_HII_SIBT_STRING_UCS2);
  // UCS-2 text is stored low byte first, so the letter s becomes 73 00. The two zero bytes after
  // the loop end the string.
  for (char16_t c : std::u16string(u"seed")) {
    package.push_back(static_cast<uint8_t>(c));
    package.push_back(static_cast<uint8_t>(c >> 8));
  }
  package.push_back(0);
  package.push_back(0);
  package.push_back(EFI_HII_SIBT_END);
  // The pointer is taken after the last push_back, because growth may move the vector's bytes. The
  // package length is also final only now.
  auto *header = reinterpret_cast<EFI_HII_STRING_PACKAGE_HDR *>(package.data());
  header->Header.Set(static_cast<UINT32>(package.size()), EFI_HII_PACKAGE_STRINGS);
  header->HdrSize = headerSize;
  header->StringInfoOffset = headerSize;

  std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  list.insert(list.end(), package.begin(), package.end());
  EFI_HII_PACKAGE_HEADER end;
  end.Set(sizeof(end), EFI_HII_PACKAGE_END);
  const auto *endBytes = reinterpret_cast<const uint8_t *>(&end);
  list.insert(list.end(), endBytes, endBytes + sizeof(end));
  auto *listHeader = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data());
  listHeader->PackageListGuid = kFormSetGuid;
  // The list's length covers its own header, the string package and the end package, so it is set
  // when all of them are in place.
  listHeader->PackageLength = static_cast<UINT32>(list.size());
  ASSERT_EQ(HostHiiDatabase()->NewPackageList(HostHiiDatabase(), listHeader, HostImageHandle(), &handle_), EFI_SUCCESS);
}

// Variable 0: 32 zero bytes of question storage; variable 1: 16 bytes of the
// GET/SET varstore.
void ExpressionTest::BuildCache() {
  // TearDown frees as many buffers as this count says and then the array, so the count has to
  // match the entries allocated here.
  gVariableCacheEntries = 2;
  gVariableCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(2 * sizeof(VARIABLE_CACHE_ENTRY)));
  ASSERT_NE(gVariableCache, nullptr);
  // The sizes must agree with the variable records in BuildTables. 32 bytes cover the last
  // question, one byte at offset 28.
  const UINT64 sizes[2] = {32, 16};
  for (int i = 0; i < 2; i++) {
    gVariableCache[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(sizes[i]));
    gVariableCache[i].Size = sizes[i];
  }
}

// Appends a control record (8-byte aligned) and returns its offset.
UINT32 ExpressionTest::AddControl(UINT16 type, UINT16 page, UINT16 id, const std::vector<uint8_t> *statement,
                                  UINT16 width, UINT64 handle, UINT32 variable) {
  CONTROL_INFO control{};
  control.HiiHandle = handle;
  control.VariableIndex = variable;
  control.QuestionId = id;
  control.Type = type;
  control.PageNumber = page;
  control.DestinationPage = CONTROL_NO_DESTINATION;
  control.Flags = CONTROL_FLAG_PARSED;
  // The record keeps the bare address of the op-code bytes, so the vector passed in must neither
  // move nor change while the tables are in use.
  control.Statement = statement != nullptr ? reinterpret_cast<UINT64>(statement->data()) : 0;
  control.ValueWidth = width;
  // The offset is read before the record is appended. Offsets are handed out instead of pointers
  // because the area may move as it grows.
  UINT32 offset = static_cast<UINT32>(controlArea_.size());
  const auto *bytes = reinterpret_cast<const uint8_t *>(&control);
  controlArea_.insert(controlArea_.end(), bytes, bytes + sizeof(control));
  return offset;
}

// Page 1: rule 1, the one-of, the numeric and its inconsistent-if record,
// the check box, the strings, the date, rule 2 and the subject. Page 2: a
// question of the same form set. Page 3: a question of another form set.
void ExpressionTest::BuildTables() {
  UINT64 h = Handle();
  // These references and the addresses stored from them stay valid because stored_ is a deque,
  // which does not move its elements when more are appended.
  auto &oneOf = stored_.emplace_back(Question(EFI_IFR_ONE_OF_OP, 17, kQOneOf, 0, EFI_IFR_NUMERIC_SIZE_1));
  // A numeric has 14 bytes up to its flags and then minimum, maximum and step. At two bytes each
  // that makes 20, at one byte each 17.
  auto &numeric = stored_.emplace_back(Question(EFI_IFR_NUMERIC_OP, 20, kQNumeric, 2, EFI_IFR_NUMERIC_SIZE_2));
  auto &checkBox = stored_.emplace_back(Question(EFI_IFR_CHECKBOX_OP, 14, kQCheckBox, 4));
  auto &string = stored_.emplace_back(Question(EFI_IFR_STRING_OP, 16, kQString, 6));
  auto &date = stored_.emplace_back(Question(EFI_IFR_DATE_OP, 14, kQDate, 16));
  auto &farPage = stored_.emplace_back(Question(EFI_IFR_NUMERIC_OP, 20, kQFarPage, 20, EFI_IFR_NUMERIC_SIZE_2));
  // Three bytes at 24 end at 26, directly before the subject's byte at 27, so a write that is too
  // long would show there.
  auto &oddString = stored_.emplace_back(Question(EFI_IFR_STRING_OP, 16, kQOddString, 24));
  auto &subject = stored_.emplace_back(Question(EFI_IFR_NUMERIC_OP, 17, kQSubject, 27, EFI_IFR_NUMERIC_SIZE_1));
  auto &otherSet = stored_.emplace_back(Question(EFI_IFR_NUMERIC_OP, 17, kQOtherSet, 28, EFI_IFR_NUMERIC_SIZE_1));

  // The order is fixed: positions 0, 3, 8 and 9 are picked out by index at the end of this method.
  // A control inserted before them shifts those indexes.
  std::vector<UINT32> page1 = {
      AddControl(CONTROL_TYPE_RULE, 1, 1, nullptr, 0, h),
      AddControl(CONTROL_TYPE_POPUPSEL, 1, kQOneOf, &oneOf, 1, h),
      AddControl(CONTROL_TYPE_NUMERIC, 1, kQNumeric, &numeric, 2, h),
      AddControl(CONTROL_TYPE_INCONSISTENT_IF, 1, kQNumeric, nullptr, 0, h),
      AddControl(CONTROL_TYPE_CHECKBOX, 1, kQCheckBox, &checkBox, 1, h),
      AddControl(CONTROL_TYPE_POPUP_STRING, 1, kQString, &string, 10, h),
      AddControl(CONTROL_TYPE_DATE, 1, kQDate, &date, 4, h),
      AddControl(CONTROL_TYPE_POPUP_STRING, 1, kQOddString, &oddString, 3, h),
      AddControl(CONTROL_TYPE_RULE, 1, 2, nullptr, 0, h),
      AddControl(CONTROL_TYPE_NUMERIC, 1, kQSubject, &subject, 1, h),
  };
  std::vector<UINT32> page2 = {AddControl(CONTROL_TYPE_NUMERIC, 2, kQFarPage, &farPage, 2, h)};
  // This question has id 1, the same as the one-of on page 1. The two differ in their HII handle,
  // so a lookup by id alone could find the wrong one.
  std::vector<UINT32> page3 = {AddControl(CONTROL_TYPE_NUMERIC, 3, kQOtherSet, &otherSet, 1, kOtherHandle)};

  // A page record is the header followed directly by the 4-byte control offsets, as many as
  // ControlCount says.
  auto page = [](UINT64 handle, UINT16 guidIndex, UINT16 number, UINT32 flags, const std::vector<UINT32> &controls) {
    PAGE_INFO header{};
    header.HiiHandle = handle;
    header.GuidIndex = guidIndex;
    header.PageNumber = number;
    header.Flags = flags;
    header.ControlCount = static_cast<UINT32>(controls.size());
    std::vector<uint8_t> record(reinterpret_cast<uint8_t *>(&header), reinterpret_cast<uint8_t *>(&header + 1));
    for (UINT32 offset : controls) {
      auto bytes = Le(offset, 4);
      record.insert(record.end(), bytes.begin(), bytes.end());
    }
    return record;
  };
  // The empty first record takes up index 0, so a page's number is also its index in the list.
  pageBlock_ = ListBlock({page(0, 0, 0, 0, {}), page(h, 0, 1, PAGE_FLAG_TOP_LEVEL, page1), page(h, 0, 2, 0, page2),
                          page(kOtherHandle, 1, 3, PAGE_FLAG_TOP_LEVEL, page3)});

  auto variable = [](UINT64 handle, UINT32 varStoreId, UINT16 size) {
    VARIABLE_INFO info{};
    info.HiiHandle = handle;
    info.VarStoreId = varStoreId;
    info.Size = size;
    info.Flags = VARIABLE_FLAG_EFI_VARSTORE;
    return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&info), reinterpret_cast<uint8_t *>(&info + 1));
  };
  // The position in the list is the variable index used by the controls and the cache: index 0 is
  // varstore 1 and index 1 is the GET/SET varstore.
  variableBlock_ = ListBlock({variable(h, 1, 32), variable(h, kVarStoreId, 16)});

  auto guid = [](const EFI_GUID &g) {
    SETUP_GUID_ENTRY entry{};
    entry.Guid = g;
    return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&entry), reinterpret_cast<uint8_t *>(&entry + 1));
  };
  // The order matches the GuidIndex of the pages: pages 1 and 2 use entry 0, page 3 uses entry 1.
  guidBlock_ = ListBlock({guid(kFormSetGuid), guid(kOtherFormSetGuid)});

  // The tables point into the member vectors, so they are set once all blocks are complete. A
  // later append to one of the vectors could leave these pointers dangling.
  gFormTables = FORM_TABLES{};
  gFormTables.PageList = reinterpret_cast<SETUP_PAGE_LIST *>(pageBlock_.data());
  gFormTables.PageRecordBase = pageBlock_.data();
  gFormTables.ControlArea = controlArea_.data();
  gFormTables.ControlAreaSize = static_cast<UINT32>(controlArea_.size());
  gFormTables.VariableList = reinterpret_cast<SETUP_VARIABLE_LIST *>(variableBlock_.data());
  gFormTables.GuidList = reinterpret_cast<SETUP_GUID_LIST *>(guidBlock_.data());
  // Two entries make a list header of 4 + 2 * 4 = 12 bytes, so the first GUID starts there. A
  // third GUID would move it to 16.
  gFormTables.GuidFirstEntry = reinterpret_cast<SETUP_GUID_ENTRY *>(guidBlock_.data() + 12);

  // PageControl looks the records up through gFormTables, so this has to follow the assignments
  // above. SetRule and SetCheckRecord later write through these pointers into the control area.
  ruleControls_[0] = PageControl(1, 0);
  checkRecord_ = PageControl(1, 3);
  ruleControls_[1] = PageControl(1, 8);
  subject_ = PageControl(1, 9);
  ASSERT_NE(subject_, nullptr);
  // Confirms that index 9 is still the subject, as every expression is evaluated on behalf of this
  // control.
  ASSERT_EQ(subject_->QuestionId, kQSubject);
}

}  // namespace expr_test
