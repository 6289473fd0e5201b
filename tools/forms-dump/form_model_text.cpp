// Printing of the finished form model: one line per form set, page, control
// and varstore, then the count line. Lines are built in a fixed buffer;
// what does not fit is cut, never overrun.
#include "form_model_text.h"

#include <cstring>

#include "control_info.h"
#include "driver_runtime.h"
#include "form_loading.h"
#include "form_tables.h"
#include "page_info.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_string.h"
#include "variable_info.h"

namespace {

// One output line under construction.
class TextLine {
 public:
  TextLine &Text(const char *text) {
    while (*text != 0) Put(*text++);
    return *this;
  }
  TextLine &Dec(UINT64 value) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) Put(digits[--n]);
    return *this;
  }
  // "0x" and at least `digits` lower-case hex digits.
  TextLine &Hex(UINT32 value, int digits) {
    Text("0x");
    return HexDigits(value, digits);
  }
  TextLine &Guid(const EFI_GUID &guid) {
    HexDigits(guid.Data1, 8).Put('-');
    HexDigits(guid.Data2, 4).Put('-');
    HexDigits(guid.Data3, 4).Put('-');
    for (int i = 0; i < 8; i++) {
      if (i == 2) Put('-');
      HexDigits(guid.Data4[i], 2);
    }
    return *this;
  }
  // A string as the dump shows it: quoted, with every character outside
  // printable ASCII (and the quote and backslash) as \uXXXX, so that a line
  // stays one line of plain text whatever the forms hold.
  TextLine &Quoted(const CHAR16 *text) {
    static const char kHex[] = "0123456789ABCDEF";
    Put('"');
    for (const CHAR16 *c = text; *c != 0; ++c) {
      if (*c >= 0x20 && *c < 0x7F && *c != '"' && *c != '\\') {
        Put(static_cast<char>(*c));
      } else {
        Put('\\').Put('u');
        for (int shift = 12; shift >= 0; shift -= 4) Put(kHex[(*c >> shift) & 0xF]);
      }
    }
    return Put('"');
  }
  TextLine &Put(char c) {
    if (length_ < sizeof(text_)) text_[length_++] = c;
    return *this;
  }
  void Emit(const FORMS_TEXT_SINK *sink) {
    sink->Line(sink->Context, text_, length_);
    length_ = 0;
  }

 private:
  TextLine &HexDigits(UINT32 value, int digits) {
    static const char kHex[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    do {
      buffer[n++] = kHex[value & 0xF];
      value >>= 4;
    } while (value != 0);
    for (int pad = n; pad < digits; pad++) Put('0');
    while (n > 0) Put(buffer[--n]);
    return *this;
  }

  // Room for two long texts, escaped; what is longer is cut.
  char text_[8192];
  UINTN length_ = 0;
};

// Model names of the control types.
const char *TypeName(UINT16 type) {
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
bool IsQuestionOpcode(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return true;
    default:
      return false;
  }
}

// Op-codes whose statement header (prompt at byte 2, help at 4) the
// dump shows texts of.
bool HasStatementHeader(UINT8 opcode) {
  return IsQuestionOpcode(opcode) || opcode == EFI_IFR_SUBTITLE_OP || opcode == EFI_IFR_TEXT_OP ||
         opcode == EFI_IFR_RESET_BUTTON_OP;
}

// Name of the op-code that governs a control; the full evaluation of
// conditions is not the model's.
void ConditionName(TextLine *line, const UINT8 *op) {
  switch (op[0]) {
    case EFI_IFR_SUPPRESS_IF_OP: line->Text("suppressif"); break;
    case EFI_IFR_GRAY_OUT_IF_OP: line->Text("grayoutif"); break;
    case EFI_IFR_DISABLE_IF_OP: line->Text("disableif"); break;
    case EFI_IFR_INCONSISTENT_IF_OP: line->Text("inconsistentif"); break;
    case EFI_IFR_NO_SUBMIT_IF_OP: line->Text("nosubmitif"); break;
    case EFI_IFR_WARNING_IF_OP: line->Text("warningif"); break;
    default: line->Text("op-").Hex(op[0], 2); break;
  }
}

UINT16 Read16(const UINT8 *p) {
  UINT16 value;
  memcpy(&value, p, sizeof(value));
  return value;
}

class ModelPrinter {
 public:
  ModelPrinter(const FORMS_DUMP_SET *sets, UINT32 count, const FORMS_TEXT_STRINGS *strings,
               const FORMS_TEXT_SINK *sink)
      : sets_(sets), count_(count), strings_(strings), sink_(sink) {}

  void Print() {
    UINT32 shown = 0;
    for (UINT32 i = 0; i < count_; i++) shown += PrintFormSet(i);
    UINT32 pages = FinishedPageCount();
    UINT32 questions = 0;
    for (UINT32 n = 0; n < pages; n++) questions += PrintPage(n);
    UINT32 variables = FinishedVariableCount();
    for (UINT32 v = 0; v < variables; v++) PrintVariable(v);
    line_.Text("formsets ").Dec(shown).Text(" pages ").Dec(pages).Text(" questions ").Dec(questions);
    line_.Text(" varstores ").Dec(variables).Emit(sink_);
  }

 private:
  static bool InModel(const FORMS_DUMP_SET &set) { return set.EndPage > set.FirstPage; }

  // The id and its text: quoted, or "-" when there is none (or the id is 0).
  void StringWithText(UINT64 handle, UINT16 id) {
    line_.Hex(id, 4).Put(' ');
    if (strings_ == nullptr || strings_->Get == nullptr || id == 0 || handle == 0) {
      line_.Put('-');
      return;
    }
    CHAR16 buffer[512];
    UINTN size = sizeof(buffer);
    const CHAR16 *text = buffer;
    CHAR16 *large = nullptr;
    EFI_STATUS status = strings_->Get(strings_->Context, handle, id, buffer, &size);
    if (status == EFI_BUFFER_TOO_SMALL) {
      // A text longer than the buffer: one from the pool, one character over.
      large = static_cast<CHAR16 *>(RuntimeAllocZeroed(size + sizeof(CHAR16)));
      status = large == nullptr ? EFI_OUT_OF_RESOURCES : strings_->Get(strings_->Context, handle, id, large, &size);
      text = large;
    } else {
      buffer[sizeof(buffer) / sizeof(CHAR16) - 1] = 0;
    }
    if (EFI_ERROR(status)) {
      line_.Put('-');
    } else {
      line_.Quoted(text);
    }
    RuntimeFree(large);
  }

  // HII handle of the form set whose package holds p, 0 for none.
  UINT64 HandleOf(const UINT8 *p) const {
    for (UINT32 i = 0; i < count_; i++) {
      const UINT8 *begin = sets_[i].Package;
      if (begin != nullptr && p >= begin && p < begin + sets_[i].PackageSize) return sets_[i].HiiHandle;
    }
    return 0;
  }

  // HII handle of the form set a page belongs to, 0 for none.
  UINT64 HandleOfPage(UINT32 page) const {
    for (UINT32 i = 0; i < count_; i++) {
      if (page >= sets_[i].FirstPage && page < sets_[i].EndPage) return sets_[i].HiiHandle;
    }
    return 0;
  }

  // The first class GUID of a form set's FORM_SET op-code, "none" without.
  void ClassOf(const FORMS_DUMP_SET &f) {
    const UINTN op = 4;  // the forms package header
    const UINT8 *p = f.Package;
    if (p == nullptr || f.PackageSize < op + 2 || p[op] != EFI_IFR_FORM_SET_OP) {
      line_.Text("none");
      return;
    }
    UINTN length = p[op + 1] & 0x7F;
    if (length < sizeof(EFI_IFR_FORM_SET) + sizeof(EFI_GUID) || f.PackageSize < op + length ||
        (p[op + 22] & EFI_IFR_FORM_SET_CLASS_COUNT) == 0) {
      line_.Text("none");
      return;
    }
    EFI_GUID guid;
    memcpy(&guid, p + op + sizeof(EFI_IFR_FORM_SET), sizeof(guid));
    line_.Guid(guid);
  }

  // A form set in the model gets a "formset" line, one the engine does not
  // show (its class GUID is not a setup class) a "skipped" line naming that
  // class; damaged ones are reported by the caller.
  UINT32 PrintFormSet(UINT32 index) {
    const FORMS_DUMP_SET &f = sets_[index];
    if (!InModel(f)) {
      if (f.Status == EFI_ABORTED) {
        line_.Text("skipped");
        Head(index);
        line_.Text(" reason class ");
        ClassOf(f);
        line_.Text(" file ").Text(f.File).Emit(sink_);
      }
      return 0;
    }
    UINT16 title = f.PackageSize >= 4 + 20 ? Read16(f.Package + 4 + 18) : 0;
    line_.Text("formset");
    Head(index);
    PAGE_INFO *first = nullptr;
    SETUP_GUID_ENTRY *entry = nullptr;
    if (GetPageRecord(f.FirstPage, &first) == EFI_SUCCESS) entry = GetGuidEntry(first->GuidIndex);
    if (entry != nullptr) {
      line_.Text(" class ").Hex(entry->Class, 4).Text(" subclass ").Hex(entry->SubClass, 4);
    } else {
      line_.Text(" class - subclass -");
    }
    line_.Text(" title ");
    StringWithText(f.HiiHandle, title);
    line_.Text(" pages ").Dec(f.FirstPage).Put('-').Dec(f.EndPage - 1);
    line_.Text(" file ").Text(f.File).Emit(sink_);
    return 1;
  }

  void Head(UINT32 index) {
    line_.Put(' ').Dec(index + 1).Text(" list ").Dec(sets_[index].List).Text(" guid ").Guid(sets_[index].Guid);
  }

  // Form set ordinal of a page, "-" for the root.
  void FormSetOfPage(UINT32 page) {
    for (UINT32 i = 0; i < count_; i++) {
      if (page >= sets_[i].FirstPage && page < sets_[i].EndPage) {
        line_.Dec(i + 1);
        return;
      }
    }
    line_.Put('-');
  }

  void ListOfHandle(UINT64 handle) {
    for (UINT32 i = 0; i < count_; i++) {
      if (handle != 0 && sets_[i].HiiHandle == handle) {
        line_.Dec(sets_[i].List);
        return;
      }
    }
    line_.Put('-');
  }

  // True when [p, p + length) lies inside a form set's package: the model's
  // op-code pointers are read only there.
  bool InPackage(const UINT8 *p, UINTN length) const {
    for (UINT32 i = 0; i < count_; i++) {
      const UINT8 *begin = sets_[i].Package;
      UINTN size = sets_[i].PackageSize;
      if (begin != nullptr && p >= begin && p <= begin + size && length <= UINTN(begin + size - p)) return true;
    }
    return false;
  }

  // The page line and a line per control; returns the questions printed.
  UINT32 PrintPage(UINT32 number) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(number, &page) != EFI_SUCCESS) return 0;
    line_.Text("page ").Dec(number);
    if (number == 0) {
      line_.Text(" root");
    } else {
      static const struct {
        UINT32 flag;
        const char *name;
      } kFlags[] = {{PAGE_FLAG_TOP_LEVEL, "top"},
                    {PAGE_FLAG_MODAL, "modal"},
                    {PAGE_FLAG_FOREIGN_FORMSET, "foreign"},
                    {PAGE_FLAG_STANDARD_FORM_MAP, "formmap"}};
      line_.Text(" formset ");
      FormSetOfPage(number);
      line_.Text(" form ").Hex(page->FormId, 4).Text(" title ");
      StringWithText(HandleOfPage(number), page->TitleId);
      line_.Text(" parent ").Dec(page->ParentPage).Text(" flags ");
      bool any = false;
      for (const auto &f : kFlags) {
        if ((page->Flags & f.flag) == 0) continue;
        if (any) line_.Put(',');
        line_.Text(f.name);
        any = true;
      }
      if (!any) line_.Put('-');
    }
    line_.Text(" controls ").Dec(page->ControlCount).Emit(sink_);
    UINT32 questions = 0;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control != nullptr) questions += PrintControl(number, control);
    }
    return questions;
  }

  // A "question" line for a control made from a question op-code, else a
  // "statement" line. Returns 1 for a question.
  UINT32 PrintControl(UINT32 page, const CONTROL_INFO *control) {
    const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
    const UINT8 *condition = reinterpret_cast<const UINT8 *>(control->Condition);
    bool question = statement != nullptr && InPackage(statement, 13) && IsQuestionOpcode(statement[0]) &&
                    (statement[1] & 0x7F) >= 13;
    line_.Text(question ? "question page " : "statement page ").Dec(page);
    if (question) {
      const VARIABLE_INFO *variable = GetVariableRecord(control->VariableIndex);
      bool nameValue = variable != nullptr && (variable->Flags & VARIABLE_FLAG_NAME_VALUE) != 0;
      line_.Text(" qid ").Hex(Read16(statement + 6), 4).Text(" type ").Text(TypeName(control->Type));
      line_.Text(" var ").Dec(control->VariableIndex).Text(" varid ").Hex(Read16(statement + 8), 4);
      line_.Text(nameValue ? " name " : " offset ").Hex(Read16(statement + 10), 4);
      line_.Text(" width ").Dec(control->ValueWidth);
    } else {
      line_.Text(" type ").Text(TypeName(control->Type));
    }
    if (statement != nullptr && InPackage(statement, 6) && HasStatementHeader(statement[0]) &&
        (statement[1] & 0x7F) >= 6) {
      UINT64 handle = HandleOf(statement);
      line_.Text(" prompt ");
      StringWithText(handle, Read16(statement + 2));
      line_.Text(" help ");
      StringWithText(handle, Read16(statement + 4));
    }
    line_.Text(" cond ");
    if (condition == nullptr) {
      line_.Text("none");
    } else if (InPackage(condition, 1)) {
      ConditionName(&line_, condition);
    } else {
      line_.Put('?');
    }
    if (control->DestinationPage != CONTROL_NO_DESTINATION) line_.Text(" dest ").Dec(control->DestinationPage);
    if (control->Flags & CONTROL_FLAG_READ_ONLY) line_.Text(" readonly");
    line_.Emit(sink_);
    return question ? 1 : 0;
  }

  void PrintVariable(UINT32 index) {
    const VARIABLE_INFO *variable = GetVariableRecord(index);
    if (variable == nullptr) return;
    const char *kind = (variable->Flags & VARIABLE_FLAG_NAME_VALUE)     ? "namevalue"
                       : (variable->Flags & VARIABLE_FLAG_EFI_VARSTORE) ? "efi"
                                                                        : "buffer";
    line_.Text("varstore ").Dec(index).Text(" id ").Hex(variable->VarStoreId, 4).Text(" guid ").Guid(variable->Guid);
    line_.Text(" name \"");
    const CHAR16 *chars = VariableName(variable);
    for (UINTN i = 0; i < VARIABLE_NAME_CHARS && chars[i] != 0; i++) {
      line_.Put(chars[i] >= 0x20 && chars[i] < 0x7F && chars[i] != '"' ? static_cast<char>(chars[i]) : '?');
    }
    line_.Text("\" size ").Dec(variable->Size).Text(" attr ").Hex(variable->Attributes, 2);
    line_.Text(" kind ").Text(kind).Text(" list ");
    ListOfHandle(variable->HiiHandle);
    line_.Emit(sink_);
  }

  const FORMS_DUMP_SET *sets_;
  UINT32 count_;
  const FORMS_TEXT_STRINGS *strings_;
  const FORMS_TEXT_SINK *sink_;
  TextLine line_;
};

}  // namespace

EFI_STATUS FormsTextEnglishString(void *hiiString, UINT64 hiiHandle, UINT16 id, CHAR16 *text, UINTN *size) {
  EFI_HII_STRING_PROTOCOL *strings = static_cast<EFI_HII_STRING_PROTOCOL *>(hiiString);
  if (strings == nullptr) return EFI_NOT_FOUND;
  return strings->GetString(strings, reinterpret_cast<const CHAR8 *>("en-US"),
                            reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), id, text, size, nullptr);
}

VOID PrintFormModelText(const FORMS_DUMP_SET *sets, UINT32 count, const FORMS_TEXT_STRINGS *strings,
                        const FORMS_TEXT_SINK *sink) {
  ModelPrinter(sets, count, strings, sink).Print();
}

EFI_STATUS PrintLoadedFormModelText(const FORMS_TEXT_STRINGS *strings, const FORMS_TEXT_SINK *sink) {
  UINT32 count = gFormSetItemCount > 0 ? gFormSetItemCount - 1 : 0;
  // Each set's name: "item-" and up to ten digits.
  constexpr UINTN kNameSize = 16;
  char *names = static_cast<char *>(RuntimeAllocZeroed((count + 1) * kNameSize));
  FORMS_DUMP_SET *sets = static_cast<FORMS_DUMP_SET *>(RuntimeAllocZeroed((count + 1) * sizeof(FORMS_DUMP_SET)));
  if (names == nullptr || sets == nullptr) {
    RuntimeFree(names);
    RuntimeFree(sets);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 pages = FinishedPageCount();
  for (UINT32 i = 0, k = 0; i < gFormSetItemCount && k < count; i++) {
    if (i == gOwnFormSetItem) continue;
    const FORM_SET_ITEM &item = gFormSetItems[i];
    FORMS_DUMP_SET &set = sets[k];
    char *name = names + k * kNameSize;
    memcpy(name, "item-", 5);
    char digits[10];
    int n = 0;
    for (UINT32 v = k + 1; v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    for (int d = 0; d < n; d++) name[5 + d] = digits[n - 1 - d];
    set.File = name;
    set.List = k + 1;
    set.HiiHandle = item.HiiHandle;
    set.Package = item.Package;
    set.PackageSize = item.PackageSize;
    set.Status = FormSetItemStatus(i);
    if (item.Package != nullptr && item.PackageSize >= 4 + 2 + sizeof(EFI_GUID)) {
      memcpy(&set.Guid, item.Package + 6, sizeof(EFI_GUID));
    }
    // The pages of one form set are numbered in one run.
    for (UINT32 page = 1; page < pages; page++) {
      PAGE_INFO *record = nullptr;
      if (GetPageRecord(page, &record) != EFI_SUCCESS || record->HiiHandle != item.HiiHandle) continue;
      if (set.EndPage == 0) set.FirstPage = page;
      set.EndPage = page + 1;
    }
    k++;
  }
  PrintFormModelText(sets, count, strings, sink);
  RuntimeFree(names);
  RuntimeFree(sets);
  return EFI_SUCCESS;
}
