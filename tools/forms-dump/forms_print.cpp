// The printing half of forms-dump: the host's form sets handed to the
// shared model printer (form_model_text.cpp), its lines gathered in a string,
// the texts of string ids taken from the host HII String protocol in en-US.
#include "driver_runtime.h"
#include "form_model_text.h"
#include "forms_dump.h"
#include "uefi/protocols/hii_string.h"

namespace {

void AppendLine(void *context, const char *text, UINTN length) {
  std::string *out = static_cast<std::string *>(context);
  out->append(text, length);
  out->push_back('\n');
}

}  // namespace

// Prints the finished model (see forms_dump.h).
void PrintFormModel(const std::vector<DumpFormSet> &formSets, std::string *out) {
  std::vector<FORMS_DUMP_SET> sets(formSets.size());
  for (size_t i = 0; i < formSets.size(); i++) {
    const DumpFormSet &f = formSets[i];
    sets[i] = {f.file.c_str(), f.list,     f.hiiHandle, f.package.data(), f.package.size(),
               f.guid,         f.status,   f.firstPage, f.endPage};
  }
  // Without the protocol every text is "-".
  VOID *hiiString = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, &hiiString))) hiiString = nullptr;
  FORMS_TEXT_STRINGS strings = {FormsTextEnglishString, hiiString};
  FORMS_TEXT_SINK sink = {AppendLine, out};
  PrintFormModelText(sets.data(), static_cast<UINT32>(sets.size()), hiiString != nullptr ? &strings : nullptr, &sink);
}
