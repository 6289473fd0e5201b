// Any bytes as the start of a response: the head parser reads only them.
#include "http_response.h"
#include "net_fuzz_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  NetFuzzFirmware();
  HTTP_RESPONSE_HEAD head;
  HttpParseResponseHead(data, size, &head);
  GetResponseCode(reinterpret_cast<const CHAR8 *>(data), size);
  return 0;
}
