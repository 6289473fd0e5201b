// The name grammar of the GUI file layer as tables: handle names by kind,
// stream names, volume labels and GUID texts.
#include <gtest/gtest.h>

#include <string>

#include "gui_file_name.h"

namespace {

// One row gives a name and what the parser must report for it. Refused rows are checked on the
// status alone and label rows on the status, IsDeviceName and Kind, so their other columns are
// filler.
struct HandleNameCase {
  const char *name;
  bool accepted;
  bool device;       // a device name (else a label to look up)
  UINT32 kind;
  UINTN volume;
  const char *fvFile;
  // Hexadecimal with or without 0x: ":19" gives 0x19. Names without a section suffix expect 3, the
  // default the test passes in.
  UINT8 section;
  // Both are read as hexadecimal, so "b0:200:100" is start 0x200 and length 0x100, not decimal 200
  // and 100.
  UINT64 start, length;
};

// Accepted and refused neighbours mark the limits. "a0:FFFFFFFFFFFFFFF0:10" ends on the last
// address, since F0 plus 0x10 minus 1 is FF, while length 11 would wrap. A section must fit a
// byte, so 1FF fails. A prefix with no digits, or with too many as in "fs1234567890", turns into a
// label instead of an error.
const HandleNameCase kHandleNames[] = {
    {"fs0:\\logo.png", true, true, GUI_FILE_FILE_SYSTEM, 0, "", 3, 0, 0},
    {"FS12:images\\a.png", true, true, GUI_FILE_FILE_SYSTEM, 12, "", 3, 0, 0},
    {"fv1:\\7BB28B99-61BB-11D5-9A5D-0090273FC14D:19", true, true, GUI_FILE_FIRMWARE_VOLUME, 1,
     "7BB28B99-61BB-11D5-9A5D-0090273FC14D", 0x19, 0, 0},
    {"fv0:", true, true, GUI_FILE_FIRMWARE_VOLUME, 0, "", 3, 0, 0},
    {"Fv2:/TilePhoto:0x15", true, true, GUI_FILE_FIRMWARE_VOLUME, 2, "TilePhoto", 0x15, 0, 0},
    {"fv0:TilePhoto", true, true, GUI_FILE_FIRMWARE_VOLUME, 0, "TilePhoto", 3, 0, 0},
    {"b0:200:100", true, true, GUI_FILE_BLOCK_DEVICE, 0, "", 3, 0x200, 0x100},
    {"B3:", true, true, GUI_FILE_BLOCK_DEVICE, 3, "", 3, 0, 0},
    {"b1:0x1000", true, true, GUI_FILE_BLOCK_DEVICE, 1, "", 3, 0x1000, 0},
    {"l2:", true, true, GUI_FILE_LOAD_FILE, 2, "", 3, 0, 0},
    {"a0:1000:10", true, true, GUI_FILE_MEMORY, 0, "", 3, 0x1000, 0x10},
    {"a0:FFFFFFFFFFFFFFF0:10", true, true, GUI_FILE_MEMORY, 0, "", 3, 0xFFFFFFFFFFFFFFF0ULL, 0x10},
    // Labels: a volume part that is no device name.
    {"USB_STICK:\\logo.png", true, false, GUI_FILE_FILE_SYSTEM, 0, "", 3, 0, 0},
    {"x0:\\a", true, false, GUI_FILE_FILE_SYSTEM, 0, "", 3, 0, 0},
    {"fsx:\\a", true, false, GUI_FILE_FILE_SYSTEM, 0, "", 3, 0, 0},
    {"fs1234567890:\\a", true, false, GUI_FILE_FILE_SYSTEM, 0, "", 3, 0, 0},
    // Refused.
    {"", false, false, 0, 0, "", 0, 0, 0},
    {"logo.png", false, false, 0, 0, "", 0, 0, 0},
    {":\\logo.png", false, false, 0, 0, "", 0, 0, 0},
    {"a0:1000", false, false, 0, 0, "", 0, 0, 0},                 // a memory range needs a real length
    {"a0:1000:0", false, false, 0, 0, "", 0, 0, 0},
    {"a0:0:10", false, false, 0, 0, "", 0, 0, 0},
    {"a0:FFFFFFFFFFFFFFF0:11", false, false, 0, 0, "", 0, 0, 0},  // passes the top of the address space
    {"a0:10000000000000000:1", false, false, 0, 0, "", 0, 0, 0},  // more than 64 bits
    {"a0:12g4:10", false, false, 0, 0, "", 0, 0, 0},
    {"b0:xyz", false, false, 0, 0, "", 0, 0, 0},
    {"b0:10:", false, false, 0, 0, "", 0, 0, 0},
    {"fv0:file:1FF", false, false, 0, 0, "", 0, 0, 0},
    {"fv0:file:zz", false, false, 0, 0, "", 0, 0, 0},
    {"fv0:file:19:3", false, false, 0, 0, "", 0, 0, 0},
};

// Runs each row through the parser with default section 3 and compares as many fields as the kind
// of row defines.
TEST(GuiFileName, HandleNamesSplitByKind) {
  for (const HandleNameCase &c : kHandleNames) {
    SCOPED_TRACE(c.name);
    GUI_FILE_NAME parsed;
    EFI_STATUS status = ParseGuiFileName(c.name, 3, &parsed);
    // A wrong status ends the whole test here, because the fields of a name that failed to parse
    // are not worth comparing.
    ASSERT_EQ(status == EFI_SUCCESS, c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(parsed.IsDeviceName != FALSE, c.device);
    EXPECT_EQ(parsed.Kind, c.kind);
    // A label has no volume number yet; it still has to be looked up among the volumes, so the
    // device fields are not compared.
    if (!c.device) continue;
    EXPECT_EQ(parsed.VolumeNumber, c.volume);
    EXPECT_STREQ(parsed.FvFile, c.fvFile);
    EXPECT_EQ(parsed.SectionType, c.section);
    EXPECT_EQ(parsed.Start, c.start);
    EXPECT_EQ(parsed.Length, c.length);
  }
}

// The volume part is given as a pointer and a length, here 4 for "DATA", so it is compared through
// a string built from both. The path keeps its leading backslash.
TEST(GuiFileName, PathIsEverythingAfterTheFirstColon) {
  GUI_FILE_NAME parsed;
  ASSERT_EQ(ParseGuiFileName("DATA:\\dir\\file.png", 3, &parsed), EFI_SUCCESS);
  EXPECT_EQ(std::string(parsed.Volume, parsed.VolumeLength), "DATA");
  EXPECT_STREQ(parsed.Path, "\\dir\\file.png");
}

TEST(GuiFileName, NamesThatDoNotFitTheBufferAreRefused) {
  // The prefix "fs0:\" has 5 characters, so the name has GUI_FILE_NAME_MAX - 1 and fits with its
  // terminating zero. One more "a" leaves no room for the zero.
  std::string name = "fs0:\\" + std::string(GUI_FILE_NAME_MAX - 6, 'a');
  GUI_FILE_NAME parsed;
  EXPECT_EQ(ParseGuiFileName(name.c_str(), 3, &parsed), EFI_SUCCESS);
  name += "a";
  EXPECT_EQ(ParseGuiFileName(name.c_str(), 3, &parsed), EFI_INVALID_PARAMETER);
  GUI_STREAM_NAME stream;
  EXPECT_EQ(ParseGuiStreamName(("file://" + name).c_str(), &stream), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseGuiFileName(nullptr, 3, &parsed), EFI_INVALID_PARAMETER);
}

// volumePath is compared just for rows with explicitVolume set; the others hold nullptr there.
struct StreamNameCase {
  const char *name;
  bool url;
  const char *rest;
  bool explicitVolume;
  const char *volumePath;
};

// The prefix matches in any letter case but needs both slashes; without it, rest is the whole
// name. An explicit volume needs "fs", a number, a colon, a backslash and at least one more
// character, and volumePath then starts at that backslash.
const StreamNameCase kStreamNames[] = {
    {"file://logo.png", true, "logo.png", false, nullptr},
    {"FILE://fs1:\\a.png", true, "fs1:\\a.png", true, "\\a.png"},
    {"File://FS10:\\dir\\a.png", true, "FS10:\\dir\\a.png", true, "\\dir\\a.png"},
    {"file://fs1:\\", true, "fs1:\\", false, nullptr},  // nothing after the backslash
    {"file://fs:\\a.png", true, "fs:\\a.png", false, nullptr},
    {"file://fs1:a.png", true, "fs1:a.png", false, nullptr},
    {"file://", true, "", false, nullptr},
    {"DroidSans.ttf", false, "DroidSans.ttf", false, nullptr},
    {"file:/logo.png", false, "file:/logo.png", false, nullptr},
    {"fILE://x", true, "x", false, nullptr},
    {"filE:/", false, "filE:/", false, nullptr},
};

TEST(GuiFileName, StreamNames) {
  for (const StreamNameCase &c : kStreamNames) {
    SCOPED_TRACE(c.name);
    GUI_STREAM_NAME parsed;
    ASSERT_EQ(ParseGuiStreamName(c.name, &parsed), EFI_SUCCESS);
    EXPECT_EQ(parsed.IsFileUrl != FALSE, c.url);
    EXPECT_STREQ(parsed.Rest, c.rest);
    EXPECT_EQ(parsed.ExplicitVolume != FALSE, c.explicitVolume);
    if (c.explicitVolume) {
      EXPECT_STREQ(parsed.VolumePath, c.volumePath);
    }
  }
}

// The volume part is 8-bit text from a name, the label 16-bit text from a volume. A null label
// stands for a volume that has none to give and must not match.
struct LabelCase {
  const char *volume;
  const char16_t *label;
  bool matches;
};

// An underscore in the name may stand for a space in the label, so "USB_STICK" finds "USB STICK";
// a real space matches as well.
const LabelCase kLabels[] = {
    {"USB_STICK", u"USB STICK", true},
    {"USB STICK", u"USB STICK", true},
    {"DATA", u"DATA", true},
    {"USB", u"USB STICK", false},        // a prefix is not the label
    {"USB_STICK_2", u"USB STICK", false},
    {"usb_stick", u"USB STICK", false},  // labels compare case-sensitively
    {"", u"DATA", false},                // an empty volume part names nothing
    {"DATA", u"", false},
    {"DATA", nullptr, false},
};

TEST(GuiFileName, LabelsMatchOnlyWhole) {
  for (const LabelCase &c : kLabels) {
    SCOPED_TRACE(c.volume);
    // The length goes in separately because a parsed volume part is followed by a colon, not by a
    // zero.
    EXPECT_EQ(VolumeLabelMatches(c.volume, strlen(c.volume), reinterpret_cast<const CHAR16 *>(c.label)) != FALSE,
              c.matches);
  }
}

struct GuidCase {
  const char *text;
  bool matches;
};

// Hyphens may be missing or stand in other places, and hex digits match in either case. What
// counts is 32 digits of the right value: the text ending in FC14 has 31 and the one ending in
// 4D00 has 34, so both fail.
const GuidCase kGuidTexts[] = {
    {"7BB28B99-61BB-11D5-9A5D-0090273FC14D", true},
    {"7bb28b99-61bb-11d5-9a5d-0090273fc14d", true},
    {"7BB28B9961BB11D59A5D0090273FC14D", true},
    {"7BB2-8B99-61BB11D5-9A5D0090-273FC14D", true},
    {"7BB28B99", false},                                // a prefix is not the GUID
    {"7BB28B99-61BB-11D5-9A5D-0090273FC14", false},
    {"7BB28B99-61BB-11D5-9A5D-0090273FC14D00", false},  // nor a longer text
    {"7BB28B99-61BB-11D5-9A5D-0090273FC14E", false},
    {"7BB28B99-61BB-11D5-9A5D-0090273FC14G", false},
    {"", false},
};

TEST(GuiFileName, GuidTextMatchesOnlyTheWholeGuid) {
  // The first three fields are integers, kept low byte first in memory: 0x7BB28B99 is stored as 99
  // 8B B2 7B. The text has the high digits first, so a plain comparison of bytes in memory order
  // would not match it.
  const EFI_GUID guid = EFI_GUID_INIT(0x7BB28B99, 0x61BB, 0x11D5, 0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);
  for (const GuidCase &c : kGuidTexts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GuidTextMatches(c.text, &guid) != FALSE, c.matches);
  }
}

}  // namespace
