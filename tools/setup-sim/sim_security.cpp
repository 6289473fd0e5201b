// setup-sim's password and disk-security commands: the boot and setup-entry
// prompts run as the post flow runs them, answered by the script's keys,
// and the store, check and disk calls that the setup pages make.
#include "sim_security.h"

#include "post_screen.h"

#include <cstring>

#include "driver_runtime.h"
#include "hdd_security.h"
#include "hdd_security_sim.h"
#include "hooks.h"
#include "passwords.h"
#include "setup_engine.h"
#include "variable_cache.h"

namespace {

// Joins the words from index from on with one space each, so a password may hold spaces: for
// "password set admin my pass", from 3 gives "my pass". A from at or past the end gives an empty
// string.
std::string Text(const std::vector<std::string> &words, size_t from) {
  std::string text;
  for (size_t i = from; i < words.size(); i++) text += (i > from ? " " : "") + words[i];
  return text;
}

// Each char becomes one UTF-16 unit with no decoding, so ASCII text comes out unchanged.
std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// "user" or "admin" (setup passwords), "user" or "master" (disks).
bool Which(const std::string &word, const char *other, bool *user) {
  // *user is written only when the word matches; for any other word it keeps the value the caller
  // gave it.
  if (word == "user") {
    *user = true;
    return true;
  }
  if (word == other) {
    *user = false;
    return true;
  }
  return false;
}

// Puts the engine's access level beside the variable "SystemAccess", so that a script can compare
// the two.
void PrintAccess(std::string *out) {
  UINT8 access = 0xFF;
  UINTN size = sizeof(access);
  // The buffer holds one byte. A variable that is absent or longer makes the read fail, and "none"
  // is printed instead of the initial 0xFF.
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"SystemAccess"), &SYSTEM_ACCESS_GUID, nullptr, &size,
                                       &access);
  *out += "access: " + std::to_string(gPasswordAccessLevel) + " SystemAccess: " +
          (EFI_ERROR(status) ? std::string("none") : std::to_string(access)) + "\n";
}

// Returns false only for a command form it does not know, with the usage in *why. A store that
// fails or a password that does not match still returns true and shows only in *out, so a script
// tests it there.
bool PasswordLine(const std::vector<std::string> &words, std::string *out, std::string *why) {
  bool user = false;
  const std::string &verb = words.size() > 1 ? words[1] : std::string();
  if (verb == "access" && words.size() == 2) {
    PrintAccess(out);
    return true;
  }
  if ((verb == "set" || verb == "check") && words.size() >= 4 && Which(words[2], "admin", &user)) {
    std::u16string text = Wide(Text(words, 3));
    // The two passwords lie side by side in one variable: user at offset 0, admin at
    // PASSWORD_FIELD_BYTES. The set, check and clear commands must agree on this.
    UINT32 offset = user ? 0 : PASSWORD_FIELD_BYTES;
    if (verb == "check") {
      UINT8 field[PASSWORD_FIELD_BYTES] = {};
      EFI_STATUS status = GetSetupValue(VARIABLE_INDEX_PASSWORDS, offset, sizeof(field), field, 0);
      // A field that cannot be read counts as no match.
      bool match = !EFI_ERROR(status) && MatchEncodedPassword(text.c_str(), field, sizeof(field)) != PASSWORD_NO_MATCH;
      *out += std::string("password check: ") + (match ? "match" : "no match") + "\n";
      return true;
    }
    EFI_STATUS status = StoreEncodedPassword(VARIABLE_INDEX_PASSWORDS, offset, PASSWORD_FIELD_BYTES, text.c_str());
    *out += "password set: " + std::string(EFI_ERROR(status) ? "failed" : "done") + "\n";
    return true;
  }
  if (verb == "clear" && words.size() == 3 && Which(words[2], "admin", &user)) {
    EFI_STATUS status = StoreEncodedPassword(VARIABLE_INDEX_PASSWORDS, user ? 0 : PASSWORD_FIELD_BYTES,
                                             PASSWORD_FIELD_BYTES, u"");
    *out += "password clear: " + std::string(EFI_ERROR(status) ? "failed" : "done") + "\n";
    return true;
  }
  *why = "password needs boot, setup, access, set user|admin TEXT, check user|admin TEXT or clear user|admin";
  return false;
}

// The ready-to-boot event needs a notify function because it is created with EVT_NOTIFY_SIGNAL;
// the work is done by the group's other events.
VOID EFIAPI IgnoreEvent(EFI_EVENT, VOID *) {}

bool ParseIndex(const std::string &word, UINT32 *index) {
  // At most three digits, so std::stoul cannot throw and the result is 0 to 999; "007" gives 7.
  // Whether a disk has that index is left to the callers.
  if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos) return false;
  *index = static_cast<UINT32>(std::stoul(word));
  return true;
}

// `hdd set user|master N TEXT` and `hdd clear user|master N`: the calls of
// the disk page's password questions, which may answer with a box. False
// for another line.
bool ParseHddPasswordChange(const std::vector<std::string> &words, bool *user, UINT32 *index, std::string *text) {
  // The size test comes first because words[2] and words[3] are read after it. *user and *index
  // may already be written when the function returns false, as for "hdd unlock user 0 x".
  if (words.size() < 4 || words[0] != "hdd" || !Which(words[2], "master", user) || !ParseIndex(words[3], index)) {
    return false;
  }
  if (words[1] == "set" && words.size() >= 5) {
    *text = Text(words, 4);
    return true;
  }
  if (words[1] == "clear" && words.size() == 4) {
    text->clear();
    return true;
  }
  return false;
}

// Takes the hdd commands that open no prompt. The set, clear and replug forms belong to
// SimSecurityPrompt and end here in the usage message.
bool HddLine(const std::vector<std::string> &words, std::string *out, std::string *why) {
  bool user = false;
  UINT32 index = 0;
  const std::string &verb = words.size() > 1 ? words[1] : std::string();
  if (verb == "unlock" && words.size() >= 5 && Which(words[2], "master", &user) && ParseIndex(words[3], &index)) {
    std::u16string text = Wide(Text(words, 4));
    // A refused unlock is a result, not a script error: it is printed and the line still succeeds.
    EFI_STATUS status = UnlockHddWithPassword(text.data(), GetHddSecDevice(index), user ? TRUE : FALSE);
    *out += std::string("hdd unlock: ") + (EFI_ERROR(status) ? "refused" : "done") + "\n";
    return true;
  }
  if (verb == "status" && words.size() == 3 && ParseIndex(words[2], &index)) {
    UINT16 label = UpdateIdeSecDevVariable(index);
    HDD_SECURITY_CONFIG config = {};
    UINTN size = sizeof(config);
    if (label == 0) {
      *out += "hdd status: no disk\n";
      return true;
    }
    if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &HDD_SECURITY_CONFIG_GUID, nullptr, &size,
                                   &config))) {
      // Before the post check made "IDESecDev", the state alone.
      config = {};
      // The count is filled in from the engine's global before GetHddSecurityStatus is asked about
      // this one disk.
      config.Count = gHddSecDeviceCount;
      GetHddSecurityStatus(&config, index);
    }
    *out += "hdd status: count " + std::to_string(config.Count) + " supported " + std::to_string(config.Supported) +
            " enabled " + std::to_string(config.Enabled) + " locked " + std::to_string(config.Locked) + " frozen " +
            std::to_string(config.Frozen) + " user " + std::to_string(config.UserPasswordPresent) + " master " +
            std::to_string(config.MasterPasswordPresent) + " show-master " + std::to_string(config.ShowMasterItem) +
            "\n";
    AtaDisk *disk = HddSimDisk(index);
    if (disk != nullptr) *out += "hdd tries left: " + std::to_string(disk->attemptsLeft()) + "\n";
    return true;
  }
  if (verb == "freeze" && words.size() == 2) {
    FreezeHddSecurity();
    *out += std::string("hdd freeze: ") + (gHddSecurityFrozen ? "frozen" : "not frozen") + "\n";
    return true;
  }
  if (verb == "ready-to-boot" && words.size() == 2) {
    EFI_EVENT event = nullptr;
    // Signalling one member of an event group signals the whole group, so an event made just for
    // this reaches every ready-to-boot listener.
    if (EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreEvent, nullptr,
                                     &EFI_EVENT_GROUP_READY_TO_BOOT, &event)) ||
        EFI_ERROR(gBS->SignalEvent(event))) {
      *why = "the ready-to-boot group cannot be signalled";
      return false;
    }
    // Closed again so that repeated commands do not pile up members in the group.
    gBS->CloseEvent(event);
    *out += "ready-to-boot: signalled\n";
    return true;
  }
  *why = "hdd needs set|unlock user|master N TEXT, clear user|master N, status N, replug N, freeze or ready-to-boot";
  return false;
}

}  // namespace

// Nothing runs here: the command is only recognised and its work handed back in *body. The bodies
// capture by value because they run after this function has returned.
bool SimSecurityPrompt(const std::vector<std::string> &words, std::function<void(std::string *)> *body,
                       bool *fromNotification) {
  *fromNotification = false;
  UINT32 index = 0;
  if (words.size() == 3 && words[0] == "hdd" && words[1] == "replug" && ParseIndex(words[2], &index)) {
    // The driver's ready protocol comes again: its notification prompts
    // for a disk that is locked.
    *fromNotification = true;
    *body = [index](std::string *out) {
      bool done = HddSimReconnectDisk(index);
      *out += std::string("hdd replug: ") + (done ? "done" : "no disk") + "\n";
    };
    return true;
  }
  bool user = false;
  std::string text;
  if (ParseHddPasswordChange(words, &user, &index, &text)) {
    // A disk that is not there, or one that refuses, answers with a box
    // that the lines after this one answer.
    std::string verb = words[1];
    *body = [verb, user, index, text](std::string *out) {
      std::u16string wide = Wide(text);
      // The flag is TRUE for the master password, the reverse of UnlockHddWithPassword in HddLine,
      // where TRUE means user.
      BOOLEAN done = SetHddPassword(index, wide.data(), user ? FALSE : TRUE);
      *out += "hdd " + verb + ": " + (done ? "done" : "refused") + "\n";
    };
    return true;
  }
  // Exactly two words, so the longer set, check and clear forms go on to PasswordLine.
  if (words.size() != 2 || words[0] != "password") return false;
  if (words[1] == "boot") {
    // The boot prompt and the disk check ran at the sign-on: what they gave.
    *body = [](std::string *out) {
      *out += "password boot: " + std::to_string(gSignOnPasswordResult) + "\n";
      PrintAccess(out);
    };
    return true;
  }
  if (words[1] == "setup") {
    *body = [](std::string *out) {
      // Runs the engine's own setup-entry hook; the access line printed after it shows the level
      // that resulted.
      CallHook(HOOK_ENTERING_SETUP, nullptr);
      *out += "password setup: done\n";
      PrintAccess(out);
    };
    return true;
  }
  return false;
}

// words must not be empty. SimSecurityPrompt has to be tried first, since "password boot" and
// "password setup" fail here.
bool SimSecurityLine(const std::vector<std::string> &words, std::string *out, std::string *why) {
  if (words[0] == "password") return PasswordLine(words, out, why);
  return HddLine(words, out, why);
}

bool SimAddBoardDisk(const std::string &stateDir, std::string *why) {
  HddSimDiskOptions options;
  // RunSimulator gives each boot its own process, so the disk's state passes from one boot to the
  // next through this file. The folder must already exist.
  options.stateFile = stateDir + "/disk0.ata";
  options.port = 0;
  if (HddSimAddDisk(options) < 0) {
    *why = "the board's disk cannot be installed";
    return false;
  }
  return true;
}
