// The printing half of forms-dump: the finished form model, one line per
// form set, page, control and varstore, then the count line.
#include <cstdio>
#include <cstring>

#include "control_info.h"
#include "form_tables.h"
#include "forms_dump.h"
#include "page_info.h"
#include "uefi/hii/ifr.h"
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

class ModelPrinter {
 public:
  ModelPrinter(const std::vector<DumpFormSet> &formSets, std::string *out) : formSets_(formSets), out_(out) {}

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
  // A form set in the model gets a "formset" line, one the engine does not
  // show a "skipped" line; damaged ones were reported on standard error.
  uint32_t PrintFormSet(size_t index) {
    const DumpFormSet &f = formSets_[index];
    std::string head = " " + std::to_string(index + 1) + " list " + std::to_string(f.list) + " guid " + GuidText(f.guid);
    if (!f.InModel()) {
      if (f.status == EFI_ABORTED) *out_ += "skipped" + head + " reason class file " + f.file + "\n";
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
    *out_ += "formset" + head + " class " + classText + " subclass " + subClassText + " title " + Hex(title, 4) +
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
              Hex(page->TitleId, 4) + " parent " + std::to_string(page->ParentPage) + " flags " +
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
};

}  // namespace

// Prints the finished model (see forms_dump.h).
void PrintFormModel(const std::vector<DumpFormSet> &formSets, std::string *out) {
  ModelPrinter(formSets, out).Print();
}
