// Any bytes as the answer to a fixed query: the header, question and
// answer walk, with name decompression, stay inside the datagram.
#include "dns_message.h"
#include "net_fuzz_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  NetFuzzFirmware();
  UINT8 query[DNS_QUERY_MAX];
  UINTN length = 0;
  if (EFI_ERROR(DnsBuildQuery("update.example.test", 0x1234, query, &length))) return 0;
  UINT8 address[4];
  DNS_CheckAnswer(data, size, query, length, address);
  return 0;
}
