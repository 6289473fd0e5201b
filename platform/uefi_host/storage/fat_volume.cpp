// The FAT volume of a disk image: the boot sector read through the device's
// Disk I/O, the first FAT, cluster chains and directories, and the read-only
// Simple File System installed on the device's handle.
#include <cstring>
#include <memory>

#include "driver_runtime.h"
#include "storage/fat_internal.h"
#include "storage/host_storage.h"
#include "uefi/protocols/block_io.h"


namespace {

// Reads FAT12/16/32 volumes out of disk images and serves each one through a Simple File System
// protocol. HostAddFatImage attaches the image as a read-only drive, Mount checks the boot sector
// and fills in the geometry, the in-memory FAT and the label, and gFatVolumes then owns the
// volume. FatClusterChain and FatReadDirectory turn cluster numbers into entries using that FAT,
// and device reads here go through FatReadBytes, which refuses a removed volume. Removal only
// marks a volume; it stays allocated until FatTeardown, because open files still point at it.
std::vector<std::unique_ptr<FatVolume>> gFatVolumes;
// Keeps FatTeardown from being registered twice; the teardown clears it, so a volume added later
// registers again.
bool gFatTeardownRegistered = false;

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, since a promoted int shifted by 24 could
// run into the sign bit.
uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Open files go before their volumes because each record points at its volume. The loop ends only
// because FatFreeFile takes the file out of openFiles.
void FatTeardown() {
  for (auto &volume : gFatVolumes)
    while (!volume->openFiles.empty()) FatFreeFile(*volume->openFiles.begin());
  gFatVolumes.clear();
  gFatTeardownRegistered = false;
}

// An 11-byte space-padded name as text, trailing spaces dropped.
std::u16string PaddedName(const uint8_t *name, size_t length) {
  std::u16string out;
  // Each byte becomes one UTF-16 unit unchanged, with no code page conversion.
  for (size_t i = 0; i < length; ++i) out.push_back(static_cast<char16_t>(name[i]));
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

// The 8.3 name of a short entry; NT flag bits 3 and 4 ask for a lower-case
// base and extension.
std::u16string ShortName(const uint8_t *e) {
  uint8_t base[8];
  memcpy(base, e, 8);
  // A first byte of 0xE5 marks a deleted entry, so a name that really begins with it is stored
  // with 0x05.
  if (base[0] == 0x05) base[0] = 0xE5;
  std::u16string name = PaddedName(base, 8), ext = PaddedName(e + 8, 3);
  auto lower = [](std::u16string &s) {
    for (char16_t &c : s)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  };
  if (e[12] & 0x08) lower(name);
  if (e[12] & 0x10) lower(ext);
  return ext.empty() ? name : name + u"." + ext;
}

// Rotates the sum right by one bit, then adds the next name byte modulo 256: a sum of 0x01 turns
// into 0x80 before the addition. It works on the raw bytes, before any change ShortName makes.
uint8_t ShortNameChecksum(const uint8_t *e) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
  return sum;
}

// Mounts the FAT on a Disk I/O; EFI_UNSUPPORTED when the boot sector is not
// a FAT one this reader knows.
EFI_STATUS Mount(FatVolume *v, uint64_t deviceBytes) {
  uint8_t boot[512];
  // Needs diskIo and mediaId, which HostAddFatImage sets before it calls Mount.
  EFI_STATUS status = FatReadBytes(v, 0, sizeof(boot), boot);
  if (EFI_ERROR(status)) return status;
  if (boot[510] != 0x55 || boot[511] != 0xAA) return EFI_UNSUPPORTED;
  v->bytesPerSector = Le16(boot + 11);
  v->sectorsPerCluster = boot[13];
  const uint32_t reserved = Le16(boot + 14), fats = boot[16], rootEntries = Le16(boot + 17);
  uint32_t totalSectors = Le16(boot + 19);
  if (totalSectors == 0) totalSectors = Le32(boot + 32);
  uint32_t fatSectors = Le16(boot + 22);
  // A zero 16-bit FAT size marks the FAT32 layout, which keeps the size at byte 36 and its label
  // and signature further on.
  const bool fat32Layout = fatSectors == 0;
  if (fat32Layout) fatSectors = Le32(boot + 36);
  const uint32_t bps = v->bytesPerSector, spc = v->sectorsPerCluster;
  // spc & (spc - 1) is zero only for powers of two: 8 & 7 is 0, but 6 & 5 is 4. Refusing zero here
  // also protects the divisions below.
  if ((bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) || spc == 0 || (spc & (spc - 1)) != 0 ||
      reserved == 0 || fats == 0 || fatSectors == 0 || totalSectors == 0)
    return EFI_UNSUPPORTED;
  // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes, and 0
  // entries take none.
  const uint64_t rootSectors = (uint64_t(rootEntries) * 32 + bps - 1) / bps;
  const uint64_t firstData = reserved + uint64_t(fats) * fatSectors + rootSectors;
  // The first test keeps the subtraction below from wrapping; the second keeps the volume inside
  // the device.
  if (firstData >= totalSectors || uint64_t(totalSectors) * bps > deviceBytes) return EFI_UNSUPPORTED;
  v->clusterCount = static_cast<uint32_t>((totalSectors - firstData) / spc);
  // The FAT type follows from the cluster count alone.
  v->fatBits = v->clusterCount < 4085 ? 12 : v->clusterCount < 65525 ? 16 : 32;
  // The fields above were picked by layout, so the type given by the cluster count has to agree
  // with it.
  if ((v->fatBits == 32) != fat32Layout) return EFI_UNSUPPORTED;
  v->fatOffset = uint64_t(reserved) * bps;
  v->fatBytes = fatSectors * bps;
  v->rootOffset = v->fatOffset + uint64_t(fats) * v->fatBytes;
  v->rootBytes = static_cast<uint32_t>(rootSectors * bps);
  v->dataOffset = firstData * bps;
  v->volumeBytes = uint64_t(totalSectors) * bps;
  // Numbering starts at 2, so the FAT holds clusterCount + 2 entries. The extra byte covers a
  // half-used FAT12 byte: with 1999 clusters, 2001 * 12 / 8 rounds down to 3001, yet the last
  // entry uses bytes 3000 and 3001 and needs 3002. Later lookups rely on this bound.
  const uint64_t fatNeeded = (uint64_t(v->clusterCount) + 2) * v->fatBits / 8 + 1;
  if (fatNeeded > v->fatBytes) return EFI_UNSUPPORTED;
  v->fat.resize(v->fatBytes);
  status = FatReadBytes(v, v->fatOffset, v->fat.size(), v->fat.data());
  if (EFI_ERROR(status)) return status;
  // The label: the root directory's volume-label entry, else the boot sector's.
  const uint8_t *bpbLabel = boot + (fat32Layout ? 71 : 43);
  const uint8_t signature = boot[fat32Layout ? 66 : 38];
  if (signature == 0x29) v->label = PaddedName(bpbLabel, 11);
  if (v->fatBits == 32) v->rootCluster = Le32(boot + 44);
  std::vector<uint32_t> rootChain;
  if (v->fatBits == 32) {
    // Works only once clusterCount and the FAT are loaded, as the walk uses both.
    status = FatClusterChain(v, v->rootCluster, &rootChain);
    if (EFI_ERROR(status)) return status;
  }
  std::vector<uint8_t> root(v->fatBits == 32 ? rootChain.size() * v->clusterBytes() : v->rootBytes);
  // FAT32 reads the root one cluster at a time; FAT12/16 read the fixed root in a single pass with
  // i at 0.
  for (size_t i = 0; i < (v->fatBits == 32 ? rootChain.size() : 1); ++i) {
    uint64_t offset = v->fatBits == 32 ? v->dataOffset + uint64_t(rootChain[i] - 2) * v->clusterBytes() : v->rootOffset;
    size_t bytes = v->fatBits == 32 ? v->clusterBytes() : root.size();
    status = FatReadBytes(v, offset, bytes, root.data() + i * v->clusterBytes());
    if (EFI_ERROR(status)) return status;
  }
  for (size_t at = 0; at + 32 <= root.size(); at += 32) {
    const uint8_t *e = root.data() + at;
    if (e[0] == 0) break;
    // Long-name parts have the 0x08 bit set too, so they are ruled out before that bit is taken to
    // mean a label.
    if (e[0] == 0xE5 || (e[11] & 0x3F) == 0x0F || !(e[11] & 0x08)) continue;
    v->label = PaddedName(e, 11);
    break;
  }
  // "NO NAME" is the customary filler for an unlabelled volume, so it is reported as an empty
  // label.
  if (v->label == u"NO NAME") v->label.clear();
  return EFI_SUCCESS;
}

// The root has no directory entry of its own, so one is made up for FatOpenEntry. On FAT12/16
// rootCluster stays 0.
EFI_STATUS EFIAPI FatOpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (!This || !Root) return EFI_INVALID_PARAMETER;
  // The cast holds because protocol is the first member of FatSfsInstance.
  FatVolume *volume = reinterpret_cast<FatSfsInstance *>(This)->volume;
  if (volume->removed) return EFI_NO_MEDIA;
  EFI_STATUS status = EFI_SUCCESS;
  FatEntry root;
  root.attributes = EFI_FILE_DIRECTORY;
  root.firstCluster = volume->rootCluster;
  FatFile *file = FatOpenEntry(volume, root, true, {}, &status);
  if (!file) return status;
  *Root = &file->instance.protocol;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS FatReadBytes(FatVolume *volume, uint64_t offset, size_t size, void *buffer) {
  if (size == 0) return EFI_SUCCESS;
  if (volume->removed) return EFI_MEDIA_CHANGED;
  EFI_STATUS status = volume->diskIo->ReadDisk(volume->diskIo, volume->mediaId, offset, size, buffer);
  return EFI_ERROR(status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS FatClusterChain(FatVolume *v, uint32_t first, std::vector<uint32_t> *chain) {
  chain->clear();
  if (first == 0) return EFI_SUCCESS;
  uint32_t cluster = first;
  // Values from here up end a chain. The FAT12 bad-cluster mark 0xFF7 lies below and fails the
  // range check, since FAT12 has at most 4084 clusters.
  const uint32_t end = v->fatBits == 12 ? 0xFF8 : v->fatBits == 16 ? 0xFFF8 : 0x0FFFFFF8;
  while (cluster < end) {
    // A chain without repeats cannot hold more than clusterCount clusters, so a longer one is a
    // loop. A link to a free entry (0) fails as below 2.
    if (cluster < 2 || cluster >= v->clusterCount + 2 || chain->size() > v->clusterCount) return EFI_VOLUME_CORRUPTED;
    chain->push_back(cluster);
    const uint8_t *fat = v->fat.data();
    if (v->fatBits == 12) {
      // Two FAT12 entries share three bytes: cluster 4 is the low 12 bits at byte 6, cluster 5 the
      // high 12 bits at byte 7.
      uint16_t pair = Le16(fat + cluster + cluster / 2);
      cluster = cluster & 1 ? pair >> 4 : pair & 0xFFF;
    } else if (v->fatBits == 16) {
      cluster = Le16(fat + cluster * 2);
    } else {
      // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
      cluster = Le32(fat + cluster * 4) & 0x0FFFFFFF;
    }
  }
  return EFI_SUCCESS;
}

// Loads the whole directory before parsing it, so a failed read leaves *entries as it was.
EFI_STATUS FatReadDirectory(FatVolume *v, bool fixedRoot, const std::vector<uint32_t> &chain,
                            std::vector<FatEntry> *entries) {
  std::vector<uint8_t> bytes(fixedRoot ? v->rootBytes : chain.size() * v->clusterBytes());
  if (fixedRoot) {
    EFI_STATUS status = FatReadBytes(v, v->rootOffset, bytes.size(), bytes.data());
    if (EFI_ERROR(status)) return status;
  } else {
    for (size_t i = 0; i < chain.size(); ++i) {
      EFI_STATUS status = FatReadBytes(v, v->dataOffset + uint64_t(chain[i] - 2) * v->clusterBytes(),
                                       v->clusterBytes(), bytes.data() + i * v->clusterBytes());
      if (EFI_ERROR(status)) return status;
    }
  }
  entries->clear();
  // Long-name parts come last part first, each 13 UTF-16 units, all with
  // the checksum of the short entry that ends them.
  std::u16string longName;
  // The number the next part must carry; 0 with a non-empty longName means that all parts have
  // arrived.
  int expected = 0;
  uint8_t longChecksum = 0;
  for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    const uint8_t *e = bytes.data() + at;
    if (e[0] == 0) break;
    // A deleted entry, or a part out of order, ends any long name being
    // gathered: its parts belong to no live entry.
    if (e[0] == 0xE5) {
      longName.clear();
      expected = 0;
      continue;
    }
    if ((e[11] & 0x3F) == 0x0F) {
      const int sequence = e[0] & 0x1F;
      if (e[0] & 0x40) {
        // The 0x40 flag marks the last part, stored first, so its number sizes the name: part 2
        // reserves 26 units.
        longName.assign(static_cast<size_t>(sequence) * 13, u'\0');
        expected = sequence;
        longChecksum = e[13];
      }
      // This also bounds the index below, as sequence is at least 1 and no higher than the count
      // that sized longName.
      if (sequence == 0 || sequence != expected || e[13] != longChecksum) {
        longName.clear();
        expected = 0;
        continue;
      }
      static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
      for (int i = 0; i < 13; ++i) longName[static_cast<size_t>(sequence - 1) * 13 + i] = Le16(e + kOffsets[i]);
      --expected;
      continue;
    }
    const bool haveLong = expected == 0 && !longName.empty() && longChecksum == ShortNameChecksum(e);
    // A name that fills its parts exactly has no terminator; find then returns npos and substr
    // keeps everything.
    std::u16string name = haveLong ? longName.substr(0, longName.find(u'\0')) : ShortName(e);
    longName.clear();
    expected = 0;
    // Tested after the long-name state is reset, so that nothing carries over to the next entry.
    if (e[11] & 0x08) continue;  // the volume label
    if (name == u"." || name == u"..") continue;
    FatEntry entry;
    entry.name = name;
    entry.attributes = e[11] & 0x37;
    entry.firstCluster = static_cast<uint32_t>(Le16(e + 20)) << 16 | Le16(e + 26);
    // Only FAT32 keeps the high half of the cluster number at byte 20.
    if (v->fatBits != 32) entry.firstCluster &= 0xFFFF;
    entry.size = Le32(e + 28);
    entry.createTime = Le16(e + 14);
    entry.createDate = Le16(e + 16);
    entry.accessDate = Le16(e + 18);
    entry.writeTime = Le16(e + 22);
    entry.writeDate = Le16(e + 24);
    entries->push_back(entry);
  }
  return EFI_SUCCESS;
}

// Decodes entries the way FatClusterChain does, from the copy read at mount, so it needs no device
// access.
uint64_t FatFreeClusters(const FatVolume *v) {
  uint64_t free = 0;
  for (uint32_t c = 2; c < v->clusterCount + 2; ++c) {
    const uint8_t *fat = v->fat.data();
    uint32_t value = v->fatBits == 12   ? (c & 1 ? Le16(fat + c + c / 2) >> 4 : Le16(fat + c + c / 2) & 0xFFF)
                     : v->fatBits == 16 ? Le16(fat + c * 2)
                                        : Le32(fat + c * 4) & 0x0FFFFFFF;
    if (value == 0) ++free;
  }
  return free;
}

// Each failure after the drive is attached removes it again and returns null, so no half-mounted
// drive is left behind.
EFI_HANDLE HostAddFatImage(HostDriveKind kind, const std::string &imagePath, const HostDriveOptions &options) {
  HostDriveOptions readOnly = options;
  readOnly.readOnly = true;
  EFI_HANDLE handle = HostAddDiskImage(kind, imagePath, readOnly);
  if (handle == nullptr) return nullptr;
  auto volume = std::make_unique<FatVolume>();
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DISK_IO_PROTOCOL_GUID, reinterpret_cast<VOID **>(&volume->diskIo))) ||
      EFI_ERROR(gBS->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL_GUID, reinterpret_cast<VOID **>(&blockIo)))) {
    HostRemoveDrive(handle);
    return nullptr;
  }
  volume->mediaId = blockIo->Media->MediaId;
  volume->handle = handle;
  // LastBlock is the number of the last block, so the count is one more.
  const uint64_t deviceBytes = (blockIo->Media->LastBlock + 1) * blockIo->Media->BlockSize;
  if (EFI_ERROR(Mount(volume.get(), deviceBytes))) {
    HostRemoveDrive(handle);
    return nullptr;
  }
  volume->sfs.protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  volume->sfs.protocol.OpenVolume = FatOpenVolume;
  volume->sfs.volume = volume.get();
  if (EFI_ERROR(gBS->InstallProtocolInterface(&handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                              &volume->sfs.protocol))) {
    HostRemoveDrive(handle);
    return nullptr;
  }
  if (!gFatTeardownRegistered) {
    HostAtStop(FatTeardown);
    gFatTeardownRegistered = true;
  }
  // Moving the unique_ptr leaves the volume at its address, so the installed protocol pointer
  // stays valid.
  gFatVolumes.push_back(std::move(volume));
  return handle;
}

// Called by HostRemoveDrive: the file system goes with its device.
void FatVolumeRemoved(EFI_HANDLE handle) {
  for (auto &volume : gFatVolumes) {
    // A second call for the same handle finds the volume marked and does not uninstall twice.
    if (volume->handle != handle || volume->removed) continue;
    volume->removed = true;
    gBS->UninstallProtocolInterface(handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volume->sfs.protocol);
  }
}
