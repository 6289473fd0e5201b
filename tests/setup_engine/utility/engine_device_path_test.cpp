/*
 * Builds device paths as plain byte strings and checks the functions that measure, copy, join and
 * extend them or turn a file name into one. Inputs and expected results come from the same two
 * builders, Node and Concat, so a test compares whole byte strings. Path hands an input over
 * without copying it, and Take turns a returned pool path back into bytes and frees it. The
 * fixture owns the fake pool and checks it after each test, so a result that is neither null nor
 * passed through Take shows up as a leak.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_utility.h"
#include "setup_engine/utility/fake_pool.h"

namespace {

using Bytes = std::vector<UINT8>;

// A node of `type`/`subtype` with `payload` bytes after its header.
Bytes Node(UINT8 type, UINT8 subtype, Bytes payload = {}) {
  // The length field counts the 4 header bytes too and is stored low byte first: a 2-byte payload
  // gives 6, stored as 06 00.
  UINTN length = 4 + payload.size();
  payload.insert(payload.begin(), {type, subtype, static_cast<UINT8>(length & 0xFF), static_cast<UINT8>(length >> 8)});
  return payload;
}

// The end of the whole path. Subtype 0x01 instead of 0xFF would end one instance only, and a walk
// goes on past it.
const Bytes kEnd = {0x7F, 0xFF, 0x04, 0x00};
const Bytes kPci = Node(0x01, 0x01, {0x00, 0x1F});
const Bytes kUsb = Node(0x03, 0x05, {0x02, 0x00});
// 38 payload bytes make a node of 42.
const Bytes kHardDrive = Node(0x04, 0x01, Bytes(38, 0x11));

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The result points into the vector, so the vector must outlive its use.
const EFI_DEVICE_PATH_PROTOCOL *Path(const Bytes &bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(bytes.data());
}

// The bytes of a pool path the functions returned, measured by its own walk.
Bytes Take(EFI_DEVICE_PATH_PROTOCOL *path) {
  // A lone 0xEE matches no expected path, so an unexpected null fails the comparison instead of
  // being read through.
  if (path == nullptr) return {0xEE};
  UINTN size = MeasureDevicePath(path);
  const UINT8 *start = reinterpret_cast<const UINT8 *>(path);
  Bytes bytes(start, start + size);
  // The bytes are copied out above because the block is gone after this call.
  FreePoolAndClear(&path);
  return bytes;
}

class DevicePathTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Runs after each test body, so the tests need no leak check of their own at the end.
    EXPECT_EQ(pool.Outstanding(), 0u);
    EXPECT_EQ(pool.BadFrees(), 0);
  }
  FakePool pool;
};

TEST_F(DevicePathTest, MeasureCountsUpToTheEndNodeOrTheFirstBadNode) {
  // The size is the sum of the node lengths up to and including the end node: 6 + 6 + 4 = 16 for
  // two nodes. A bad node adds nothing and stops the walk, so the nodes after it are not counted
  // either.
  struct Case {
    const char *what;
    Bytes path;
    UINTN size;
  } cases[] = {
      {"lone end node", kEnd, 4},
      {"two nodes", Concat({kPci, kUsb, kEnd}), 16},
      {"instance end is not the end", Concat({kPci, {0x7F, 0x01, 0x04, 0x00}, kUsb, kEnd}), 20},
      {"type 0 stops", Concat({kPci, {0x00, 0x05, 0x08, 0x00}, kUsb, kEnd}), 6},
      {"length 0 stops", Concat({kPci, {0x03, 0x05, 0x00, 0x00}, kEnd}), 6},
      {"length below the header stops", Concat({kPci, kUsb, {0x03, 0x05, 0x02, 0x00}, kEnd}), 12},
  };
  for (const Case &c : cases) EXPECT_EQ(MeasureDevicePath(Path(c.path)), c.size) << c.what;
  EXPECT_EQ(MeasureDevicePath(nullptr), 0u);
}

TEST_F(DevicePathTest, CloneCopiesAndAlwaysEndsTheCopy) {
  Bytes whole = Concat({kPci, kHardDrive, kEnd});
  EXPECT_EQ(Take(CloneDevicePath(Path(whole))), whole);
  EXPECT_EQ(CloneDevicePath(nullptr), nullptr);
  // A walk cut short by a bad node keeps the nodes before it and gets an end
  // node, so the copy never runs past its own buffer.
  Bytes cut = Concat({kPci, {0x03, 0x05, 0x00, 0x00}, kUsb, kEnd});
  // The 16 bytes after the PCI node are dropped: the copy is 6 + 4 = 10 bytes long.
  EXPECT_EQ(Take(CloneDevicePath(Path(cut))), Concat({kPci, kEnd}));
}

TEST_F(DevicePathTest, JoinAndAddNodeHandleMissingParts) {
  Bytes first = Concat({kPci, kEnd});
  Bytes second = Concat({kUsb, kHardDrive, kEnd});
  // A null a or b stands for a path that is passed as nullptr. When both are given, the end node
  // of the first must go, or a walk would stop before the second.
  struct Case {
    const char *what;
    const Bytes *a;
    const Bytes *b;
    Bytes joined;
  } joins[] = {
      {"both", &first, &second, Concat({kPci, kUsb, kHardDrive, kEnd})},
      {"first only", &first, nullptr, first},
      {"second only", nullptr, &second, second},
      {"neither", nullptr, nullptr, kEnd},
  };
  for (const Case &c : joins) {
    EXPECT_EQ(Take(JoinDevicePaths(c.a ? Path(*c.a) : nullptr, c.b ? Path(*c.b) : nullptr)), c.joined) << c.what;
  }

  // The node is passed bare, with no end node behind it, so its own length field has to bound the
  // copy. The result gets the end node from the path or a fresh one.
  struct NodeCase {
    const char *what;
    const Bytes *path;
    const Bytes *node;
    Bytes result;
  } adds[] = {
      {"path and node", &first, &kHardDrive, Concat({kPci, kHardDrive, kEnd})},
      {"no node", &second, nullptr, second},
      {"no path", nullptr, &kUsb, Concat({kUsb, kEnd})},
      {"neither", nullptr, nullptr, kEnd},
  };
  for (const NodeCase &c : adds) {
    EXPECT_EQ(Take(AddDevicePathNode(c.path ? Path(*c.path) : nullptr, c.node ? Path(*c.node) : nullptr)),
              c.result)
        << c.what;
  }
}

// HandleProtocol of the fake: one handle carries `gHandlePath`.
const EFI_HANDLE kDiskHandle = reinterpret_cast<EFI_HANDLE>(0xD15C);
// The fake refuses this handle, which stands for one without a device path.
const EFI_HANDLE kBareHandle = reinterpret_cast<EFI_HANDLE>(0xBA5E);
// A global, because HandleProtocol is a plain function pointer and can carry no state. Callers get
// a pointer into this vector, so it must not be reassigned while they use it.
Bytes gHandlePath;

EFI_STATUS EFIAPI FakeHandleProtocol(EFI_HANDLE handle, const EFI_GUID *protocol, VOID **interface) {
  if (handle != kDiskHandle || *protocol != EFI_DEVICE_PATH_PROTOCOL_GUID) return EFI_UNSUPPORTED;
  *interface = gHandlePath.data();
  return EFI_SUCCESS;
}

TEST_F(DevicePathTest, BuildFileDevicePathMakesAFileNodeAfterTheHandlesPath) {
  pool.BootServices().HandleProtocol = FakeHandleProtocol;
  gHandlePath = Concat({kPci, kHardDrive, kEnd});
  // "\A.EFI": 6 characters and the zero, 14 bytes, node length 18.
  Bytes name = {'\\', 0, 'A', 0, '.', 0, 'E', 0, 'F', 0, 'I', 0, 0, 0};
  // Type 4, subtype 4 is a file path node; its payload is the UTF-16 name with its zero, low byte
  // first.
  Bytes fileNode = Node(0x04, 0x04, name);
  ASSERT_EQ(fileNode[2], 18);

  EXPECT_EQ(Take(BuildFileDevicePath(nullptr, u"\\A.EFI")), Concat({fileNode, kEnd}));
  // A handle without a device path is no error: the result is the same as for no handle, a path of
  // the file node alone.
  EXPECT_EQ(Take(BuildFileDevicePath(kBareHandle, u"\\A.EFI")), Concat({fileNode, kEnd}));
  EXPECT_EQ(Take(BuildFileDevicePath(kDiskHandle, u"\\A.EFI")), Concat({kPci, kHardDrive, fileNode, kEnd}));
  // An empty name still stores its terminating zero, so the node is 4 + 2 = 6 bytes. A null name
  // gives no path at all.
  EXPECT_EQ(Take(BuildFileDevicePath(nullptr, u"")), Concat({Node(0x04, 0x04, {0, 0}), kEnd}));
  EXPECT_EQ(BuildFileDevicePath(nullptr, nullptr), nullptr);
}

TEST_F(DevicePathTest, BuildFileDevicePathRefusesANameTooLongForTheNodeLength) {
  // 32765 characters and the zero make 65532 bytes: with the header, 65536.
  std::u16string longName(32765, u'x');
  // 65536 is 0x10000, one more than the 16-bit length field can hold; stored anyway, it would wrap
  // to 0.
  EXPECT_EQ(BuildFileDevicePath(nullptr, longName.c_str()), nullptr);
  // 32764 characters and the zero make 65530 bytes, 65534 or 0xFFFE with the header, which fits.
  // Lengths here are even, so this is the longest name possible.
  longName.pop_back();
  Bytes built = Take(BuildFileDevicePath(nullptr, longName.c_str()));
  ASSERT_EQ(built.size(), 0xFFFEu + 4);
  EXPECT_EQ(built[2] | (built[3] << 8), 0xFFFE);
}

TEST_F(DevicePathTest, AllocationFailuresGiveNullAndLeakNothing) {
  pool.BootServices().HandleProtocol = FakeHandleProtocol;
  gHandlePath = Concat({kPci, kEnd});
  Bytes path = Concat({kUsb, kEnd});
  // BuildFileDevicePath is failed at its first allocation and then at its second. In the second
  // pass one block has already been handed out, and it must be freed before null is returned.
  for (int allowed = 0; allowed < 2; ++allowed) {
    SCOPED_TRACE(allowed);
    pool.FailAfter(0);
    EXPECT_EQ(CloneDevicePath(Path(path)), nullptr);
    EXPECT_EQ(JoinDevicePaths(Path(path), Path(path)), nullptr);
    EXPECT_EQ(AddDevicePathNode(Path(path), Path(kPci)), nullptr);
    pool.FailAfter(allowed);
    EXPECT_EQ(BuildFileDevicePath(kDiskHandle, u"f"), nullptr);
    pool.FailAfter(-1);
    // Checked inside the loop so that the trace names the pass that leaked.
    EXPECT_EQ(pool.Outstanding(), 0u);
  }
}

}  // namespace
