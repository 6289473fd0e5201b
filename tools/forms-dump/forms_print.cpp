// The printing half of forms-dump: the finished form model, one line per
// form set, page, control and varstore, then the count line.
#include <cstdio>
#include <cstring>

#include "control_info.h"
#include "form_tables.h"
#include "forms_dump.h"
#include "page_info.h"
#include "driver_runtime.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_string.h"
#include "variable_info.h"

namespace {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  snprintf(text, sizeof(text), "0x%0*x", digits, value);
  return text;
}

// Model names of the control types.
const char *TypeName(uint16_t type) {
  switch (type & CONTROL_TYPE_MASK) {
    case CONTROL_TYPE_NONE: return "none";
    case CONTROL_TYPE_SUBMENU: return "submenu";
    case CONTROL_TYPE_LABEL: return "label";
    case CONTROL_TYPE_TEXT: return "text";
    case CONTROL_TYPE_DATE: return "date";
    case CONTROL_TYPE_TIME: return "time";
    case CONTROL_TYPE_POPUPSEL: return "popupsel";
    case CONTROL_TYPE_MEMO: return "memo";
    case CONTROL_TYPE_INCONSISTENT_IF: return "inconsistentif";
    case CONTROL_TYPE_CHECKBOX: return "checkbox";
    case CONTROL_TYPE_NUMERIC: return "numeric";
    case CONTROL_TYPE_PASSWORD: return "password";
    case CONTROL_TYPE_MENU: return "menu";
    case CONTROL_TYPE_ORDERED_LIST: return "orderedlist";
    case CONTROL_TYPE_POPUP_STRING: return "popupstring";
    case CONTROL_TYPE_NO_SUBMIT_IF: return "nosubmitif";
    case CONTROL_TYPE_ACTION: return "action";
    case CONTROL_TYPE_RESET_BUTTON: return "resetbutton";
    case CONTROL_TYPE_RULE: return "rule";
    case CONTROL_TYPE_VENDOR_CHECKBOX: return "vendorcheckbox";
    default: return "unknown";
  }
}

// Op-codes that carry a question header (id at byte 6, varstore at 8,
// offset or name at 10).
bool IsQuestionOpcode(uint8_t opcode) {
  switch (opcode) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return true;
    default:
      return false;
  }
}

// Name of the op-code that governs a control; the full evaluation of
// conditions is not the model's.
std::string ConditionName(const uint8_t *op) {
  if (op == nullptr) return "none";
  switch (op[0]) {
    case EFI_IFR_SUPPRESS_IF_OP: return "suppressif";
    case EFI_IFR_GRAY_OUT_IF_OP: return "grayoutif";
    case EFI_IFR_DISABLE_IF_OP: return "disableif";
    case EFI_IFR_INCONSISTENT_IF_OP: return "inconsistentif";
    case EFI_IFR_NO_SUBMIT_IF_OP: return "nosubmitif";
    case EFI_IFR_WARNING_IF_OP: return "warningif";
    default: return "op-" + Hex(op[0], 2);
  }
}

// Op-codes whose statement header (prompt at byte 2, help at 4) the
// dump shows texts of.
bool HasStatementHeader(uint8_t opcode) {
  return IsQuestionOpcode(opcode) || opcode == EFI_IFR_SUBTITLE_OP || opcode == EFI_IFR_TEXT_OP ||
         opcode == EFI_IFR_RESET_BUTTON_OP;
}

// A string as the dump shows it: quoted, with every character outside
// printable ASCII (and the quote and backslash) as \uXXXX, so that a line
// stays one line of plain text whatever the forms hold.
std::string QuotedText(const CHAR16 *text) {
  std::string quoted = "\"";
  for (const CHAR16 *c = text; *c != 0; ++c) {
    if (*c >= 0x20 && *c < 0x7F && *c != '"' && *c != '\\') {
      quoted += static_cast<char>(*c);
    } else {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(*c));
      quoted += escape;
    }
  }
  return quoted + "\"";
}

class ModelPrinter {
 public:
  ModelPrinter(const std::vector<DumpFormSet> &formSets, std::string *out) : formSets_(formSets), out_(out) {
    VOID *interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, &interface)))
      strings_ = static_cast<EFI_HII_STRING_PROTOCOL *>(interface);
  }

  void Print() {
    uint32_t shown = 0;
    for (size_t i = 0; i < formSets_.size(); i++) shown += PrintFormSet(i);
    uint32_t pages = FinishedPageCount();
    uint32_t questions = 0;
    for (uint32_t n = 0; n < pages; n++) questions += PrintPage(n);
    uint32_t variables = FinishedVariableCount();
    for (uint32_t v = 0; v < variables; v++) PrintVariable(v);
    *out_ += "formsets " + std::to_string(shown) + " pages " + std::to_string(pages) + " questions " +
             std::to_string(questions) + " varstores " + std::to_string(variables) + "\n";
  }

 private:
  // The id and its en-US text ("-" when the list has none for it).
  std::string StringWithText(uint64_t handle, uint16_t id) const {
    std::string text = Hex(id, 4) + " ";
    if (strings_ == nullptr || id == 0 || handle == 0) return text + "-";
    CHAR16 buffer[512];
    UINTN size = sizeof(buffer);
    EFI_STATUS status = strings_->GetString(strings_, reinterpret_cast<const CHAR8 *>("en-US"),
                                            reinterpret_cast<EFI_HII_HANDLE>(handle), id, buffer, &size, nullptr);
    if (status == EFI_BUFFER_TOO_SMALL) {
      std::vector<CHAR16> large(size / sizeof(CHAR16) + 1);
      status = strings_->GetString(strings_, reinterpret_cast<const CHAR8 *>("en-US"),
                                   reinterpret_cast<EFI_HII_HANDLE>(handle), id, large.data(), &size, nullptr);
      if (!EFI_ERROR(status)) return text + QuotedText(large.data());
    }
    if (EFI_ERROR(status)) return text + "-";
    buffer[sizeof(buffer) / sizeof(CHAR16) - 1] = 0;
    return text + QuotedText(buffer);
  }

  // HII handle of the form set whose package holds p, 0 for none.
  uint64_t HandleOf(const uint8_t *p) const {
    for (const DumpFormSet &f : formSets_) {
      const uint8_t *begin = f.package.data();
      if (p >= begin && p < begin + f.package.size()) return f.hiiHandle;
    }
    return 0;
  }

  // The first class GUID of a form set's FORM_SET op-code, "none" without.
  static std::string ClassOf(const DumpFormSet &f) {
    const size_t op = 4;  // the forms package header
    if (f.package.size() < op + 2 || f.package[op] != EFI_IFR_FORM_SET_OP) return "none";
    size_t length = f.package[op + 1] & 0x7F;
    if (length < sizeof(EFI_IFR_FORM_SET) + sizeof(EFI_GUID) || f.package.size() < op + length ||
        (f.package[op + 22] & EFI_IFR_FORM_SET_CLASS_COUNT) == 0)
      return "none";
    EFI_GUID guid;
    memcpy(&guid, f.package.data() + op + sizeof(EFI_IFR_FORM_SET), sizeof(guid));
    return GuidText(guid);
  }

  // A form set in the model gets a "formset" line, one the engine does not
  // show (its class GUID is not a setup class) a "skipped" line naming that
  // class; damaged ones were reported on standard error.
  uint32_t PrintFormSet(size_t index) {
    const DumpFormSet &f = formSets_[index];
    std::string head = " " + std::to_string(index + 1) + " list " + std::to_string(f.list) + " guid " + GuidText(f.guid);
    if (!f.InModel()) {
      if (f.status == EFI_ABORTED) *out_ += "skipped" + head + " reason class " + ClassOf(f) + " file " + f.file + "\n";
      return 0;
    }
    uint16_t title = 0;
    if (f.package.size() >= 4 + 20) memcpy(&title, f.package.data() + 4 + 18, sizeof(title));
    std::string classText = "-", subClassText = "-";
    PAGE_INFO *first = nullptr;
    if (GetPageRecord(f.firstPage, &first) == EFI_SUCCESS) {
      if (SETUP_GUID_ENTRY *entry = GetGuidEntry(first->GuidIndex)) {
        classText = Hex(entry->Class, 4);
        subClassText = Hex(entry->SubClass, 4);
      }
    }
    *out_ += "formset" + head + " class " + classText + " subclass " + subClassText + " title " + StringWithText(f.hiiHandle, title) +
             " pages " + std::to_string(f.firstPage) + "-" + std::to_string(f.endPage - 1) + " file " + f.file + "\n";
    return 1;
  }

  // Form set ordinal of a page, "-" for the root.
  std::string FormSetOfPage(uint32_t page) const {
    for (size_t i = 0; i < formSets_.size(); i++) {
      if (page >= formSets_[i].firstPage && page < formSets_[i].endPage) return std::to_string(i + 1);
    }
    return "-";
  }

  uint64_t HandleOfPage(uint32_t page) const {
    for (const DumpFormSet &f : formSets_) {
      if (page >= f.firstPage && page < f.endPage) return f.hiiHandle;
    }
    return 0;
  }

  std::string ListOfHandle(uint64_t handle) const {
    for (const DumpFormSet &f : formSets_) {
      if (handle != 0 && f.hiiHandle == handle) return std::to_string(f.list);
    }
    return "-";
  }

  // True when [p, p + length) lies inside a form set's package: the model's
  // op-code pointers are read only there.
  bool InPackage(const uint8_t *p, size_t length) const {
    for (const DumpFormSet &f : formSets_) {
      const uint8_t *begin = f.package.data();
      if (p >= begin && p <= begin + f.package.size() && length <= size_t(begin + f.package.size() - p)) return true;
    }
    return false;
  }

  // The page line and a line per control; returns the questions printed.
  uint32_t PrintPage(uint32_t number) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(number, &page) != EFI_SUCCESS) return 0;
    std::string line = "page " + std::to_string(number);
    if (number == 0) {
      line += " root";
    } else {
      static const struct {
        uint32_t flag;
        const char *name;
      } kFlags[] = {{PAGE_FLAG_TOP_LEVEL, "top"},
                    {PAGE_FLAG_MODAL, "modal"},
                    {PAGE_FLAG_FOREIGN_FORMSET, "foreign"},
                    {PAGE_FLAG_STANDARD_FORM_MAP, "formmap"}};
      std::string flags;
      for (const auto &f : kFlags) {
        if (page->Flags & f.flag) flags += (flags.empty() ? "" : ",") + std::string(f.name);
      }
      line += " formset " + FormSetOfPage(number) + " form " + Hex(page->FormId, 4) + " title " +
              StringWithText(HandleOfPage(number), page->TitleId) + " parent " + std::to_string(page->ParentPage) + " flags " +
              (flags.empty() ? "-" : flags);
    }
    *out_ += line + " controls " + std::to_string(page->ControlCount) + "\n";
    uint32_t questions = 0;
    for (uint32_t i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control != nullptr) questions += PrintControl(number, control);
    }
    return questions;
  }

  // A "question" line for a control made from a question op-code, else a
  // "statement" line. Returns 1 for a question.
  uint32_t PrintControl(uint32_t page, const CONTROL_INFO *control) {
    const uint8_t *statement = reinterpret_cast<const uint8_t *>(control->Statement);
    const uint8_t *condition = reinterpret_cast<const uint8_t *>(control->Condition);
    bool question = statement != nullptr && InPackage(statement, 13) && IsQuestionOpcode(statement[0]) &&
                    (statement[1] & 0x7F) >= 13;
    std::string cond = condition == nullptr ? "none" : InPackage(condition, 1) ? ConditionName(condition) : "?";
    std::string line = (question ? "question page " : "statement page ") + std::to_string(page);
    if (question) {
      uint16_t questionId, varStoreId, storeInfo;
      memcpy(&questionId, statement + 6, 2);
      memcpy(&varStoreId, statement + 8, 2);
      memcpy(&storeInfo, statement + 10, 2);
      const VARIABLE_INFO *variable = GetVariableRecord(control->VariableIndex);
      bool nameValue = variable != nullptr && (variable->Flags & VARIABLE_FLAG_NAME_VALUE) != 0;
      line += " qid " + Hex(questionId, 4) + " type " + TypeName(control->Type) + " var " +
              std::to_string(control->VariableIndex) + " varid " + Hex(varStoreId, 4) +
              (nameValue ? " name " : " offset ") + Hex(storeInfo, 4) + " width " + std::to_string(control->ValueWidth);
    } else {
      line += std::string(" type ") + TypeName(control->Type);
    }
    if (statement != nullptr && InPackage(statement, 6) && HasStatementHeader(statement[0]) &&
        (statement[1] & 0x7F) >= 6) {
      uint16_t prompt, help;
      memcpy(&prompt, statement + 2, 2);
      memcpy(&help, statement + 4, 2);
      uint64_t handle = HandleOf(statement);
      line += " prompt " + StringWithText(handle, prompt) + " help " + StringWithText(handle, help);
    }
    line += " cond " + cond;
    if (control->DestinationPage != CONTROL_NO_DESTINATION) line += " dest " + std::to_string(control->DestinationPage);
    if (control->Flags & CONTROL_FLAG_READ_ONLY) line += " readonly";
    *out_ += line + "\n";
    return question ? 1 : 0;
  }

  void PrintVariable(uint32_t index) {
    const VARIABLE_INFO *variable = GetVariableRecord(index);
    if (variable == nullptr) return;
    std::string name;
    const CHAR16 *chars = VariableName(variable);
    for (size_t i = 0; i < VARIABLE_NAME_CHARS && chars[i] != 0; i++) {
      name += chars[i] >= 0x20 && chars[i] < 0x7F && chars[i] != '"' ? char(chars[i]) : '?';
    }
    const char *kind = (variable->Flags & VARIABLE_FLAG_NAME_VALUE)     ? "namevalue"
                       : (variable->Flags & VARIABLE_FLAG_EFI_VARSTORE) ? "efi"
                                                                        : "buffer";
    *out_ += "varstore " + std::to_string(index) + " id " + Hex(variable->VarStoreId, 4) + " guid " +
             GuidText(variable->Guid) + " name \"" + name + "\" size " + std::to_string(variable->Size) + " attr " +
             Hex(variable->Attributes, 2) + " kind " + kind + " list " + ListOfHandle(variable->HiiHandle) + "\n";
  }

  const std::vector<DumpFormSet> &formSets_;
  std::string *out_;
  EFI_HII_STRING_PROTOCOL *strings_ = nullptr;
};

}  // namespace

// Prints the finished model (see forms_dump.h).
void PrintFormModel(const std::vector<DumpFormSet> &formSets, std::string *out) {
  ModelPrinter(formSets, out).Print();
}
