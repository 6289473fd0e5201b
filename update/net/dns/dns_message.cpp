// The resolver's query and answer check: every offset and count is checked
// against the datagram's length before it is used.
#include "dns_message.h"

#include "net_bytes.h"
#include "net_debug.h"

namespace {

// Turns a dotted host name into a one-question query and pulls an IPv4 address out of the reply.
// DNS_CheckAnswer takes the buffer DnsBuildQuery filled as its reference and compares id and
// question before it walks the answer records. For each record DnsReadName expands the owner name
// and reports where the fixed fields begin. No state is kept between calls, so the caller must
// hold on to the query until the reply is checked.
constexpr UINTN kHeader = 12;
// The backward-only test in DnsReadName needs this cap beside it: a pointer at offset 14 to a
// one-character label at 12 passes that test, yet reading the label leads back to 14. The 17th
// pointer ends such a name.
constexpr UINTN kMaxPointers = 16;

// Whole encoded names can go through this: a length byte is at most 63, below 'A' (65), so folding
// leaves it unchanged.
UINT8 Lower(UINT8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<UINT8>(c + 32) : c; }

// Encoded names compared as DNS compares them: label bytes case-insensitively.
BOOLEAN SameName(const UINT8 *a, UINTN aLength, const UINT8 *b, UINTN bLength) {
  if (aLength != bLength) return FALSE;
  for (UINTN i = 0; i < aLength; ++i)
    if (Lower(a[i]) != Lower(b[i])) return FALSE;
  return TRUE;
}

}  // namespace

EFI_STATUS DnsBuildQuery(const CHAR8 *name, UINT16 id, UINT8 *query, UINTN *length) {
  if (name == nullptr || query == nullptr || length == nullptr || name[0] == 0) return EFI_INVALID_PARAMETER;
  for (UINTN i = 0; i < kHeader; ++i) query[i] = 0;
  NetWrite16(query, id);
  NetWrite16(query + 2, 0x0100);
  NetWrite16(query + 4, 1);
  UINTN at = kHeader;
  const CHAR8 *label = name;
  for (;;) {
    UINTN size = 0;
    while (label[size] != 0 && label[size] != '.') ++size;
    // An empty label is refused wherever it stands, so a name with a trailing dot, such as "a.",
    // fails too.
    if (size == 0 || size > DNS_LABEL_MAX) return EFI_INVALID_PARAMETER;
    // Counts the length byte and the label. At the limit the query takes 12 + 111 + 1 + 4 = 128
    // bytes, exactly DNS_QUERY_MAX.
    if (at - kHeader + 1 + size > DNS_QNAME_MAX) return EFI_INVALID_PARAMETER;
    query[at++] = static_cast<UINT8>(size);
    for (UINTN i = 0; i < size; ++i) query[at++] = static_cast<UINT8>(label[i]);
    if (label[size] == 0) break;
    label += size + 1;
  }
  query[at++] = 0;
  NetWrite16(query + at, 1);
  NetWrite16(query + at + 2, 1);
  *length = at + 4;
  return EFI_SUCCESS;
}

BOOLEAN DnsReadName(const UINT8 *message, UINTN length, UINTN offset, UINT8 *name, UINTN *nameLength, UINTN *next) {
  UINTN out = 0, pointers = 0;
  BOOLEAN jumped = FALSE;
  UINTN at = offset;
  for (;;) {
    if (at >= length) return FALSE;
    UINT8 size = message[at];
    if ((size & 0xC0) == 0xC0) {
      if (at + 1 >= length || ++pointers > kMaxPointers) return FALSE;
      UINTN target = (static_cast<UINTN>(size & 0x3F) << 8) | message[at + 1];
      if (target >= at) return FALSE;  // only earlier names: no loops
      // Reading resumes after the first pointer, so later jumps must not move *next.
      if (!jumped) *next = at + 2;
      jumped = TRUE;
      at = target;
      continue;
    }
    if ((size & 0xC0) != 0) return FALSE;
    if (size == 0) {
      if (out + 1 > DNS_NAME_MAX) return FALSE;
      name[out++] = 0;
      if (!jumped) *next = at + 1;
      *nameLength = out;
      return TRUE;
    }
    // The last 1 keeps room for the closing 0 byte.
    if (at + 1 + size > length || out + 1 + size + 1 > DNS_NAME_MAX) return FALSE;
    for (UINTN i = 0; i <= size; ++i) name[out++] = message[at + i];
    at += 1 + size;
  }
}

// Callers must compare the result with DNS_ANSWER_FOUND: DNS_ANSWER_UNUSABLE is 1, which EFI_ERROR
// does not count as an error. The address is written only when a record is found.
EFI_STATUS DNS_CheckAnswer(const UINT8 *answer, UINTN answerLength, const UINT8 *query, UINTN queryLength,
                           UINT8 address[4]) {
  if (answer == nullptr || query == nullptr || queryLength < kHeader + 5 || answerLength < kHeader)
    return DNS_ANSWER_UNUSABLE;
  if (answer[0] != query[0] || answer[1] != query[1]) {
    NetDebugPrint("Transaction ID wrong!\n");
    return DNS_ANSWER_UNUSABLE;
  }
  if ((answer[2] & 0x80) == 0 || (answer[2] & 0x78) != 0) {
    NetDebugPrint("Query error: not standard query!\n");
    return DNS_ANSWER_UNUSABLE;
  }
  // Read here but judged only after the question has matched, so a reply to some other question
  // cannot report that this name does not exist.
  UINT8 rcode = answer[3] & 0x0F;
  if (NetRead16(answer + 4) != NetRead16(query + 4)) {
    NetDebugPrint("question count wrong!\n");
    return DNS_ANSWER_UNUSABLE;
  }
  // The question must be the query's own, byte for byte up to the case.
  UINTN question = queryLength - kHeader;
  if (answerLength < kHeader + question ||
      !SameName(answer + kHeader, question - 4, query + kHeader, question - 4)) {
    NetDebugPrint("question query wrong!\n");
    return DNS_ANSWER_UNUSABLE;
  }
  if (NetRead16(answer + kHeader + question - 4) != 1 || NetRead16(answer + kHeader + question - 2) != 1) {
    NetDebugPrint("Not Type A,Class IN!\n");
    return DNS_ANSWER_UNUSABLE;
  }
  if (rcode == 3) {
    NetDebugPrint("DNS: the name does not exist\n");
    return EFI_NOT_FOUND;
  }
  if (rcode != 0) {
    NetDebugPrint("DNS: server error %d\n", rcode);
    return DNS_ANSWER_UNUSABLE;
  }
  // The name whose address is wanted: the question's, or where a CNAME leads.
  UINT8 wanted[DNS_NAME_MAX + 1];
  UINTN wantedLength = question - 4;
  for (UINTN i = 0; i < wantedLength; ++i) wanted[i] = query[kHeader + i];
  UINTN at = kHeader + question;
  UINTN count = NetRead16(answer + 6);
  // The records are read once, in order, so a CNAME changes the wanted name only for the records
  // after it.
  for (UINTN record = 0; record < count; ++record) {
    UINT8 owner[DNS_NAME_MAX + 1];
    UINTN ownerLength = 0, next = 0;
    // The 10 bytes are type (2), class (2), time to live (4) and data length (2); the data follows
    // them.
    if (!DnsReadName(answer, answerLength, at, owner, &ownerLength, &next) || next + 10 > answerLength) break;
    UINT16 type = NetRead16(answer + next);
    UINT16 klass = NetRead16(answer + next + 2);
    UINTN dataLength = NetRead16(answer + next + 8);
    UINTN data = next + 10;
    NetDebugPrint("AnswerLen = %d\n", dataLength);
    if (data + dataLength > answerLength) break;
    BOOLEAN forWanted = SameName(owner, ownerLength, wanted, wantedLength);
    if (forWanted && klass == 1 && type == 1 && dataLength == 4) {
      for (UINTN i = 0; i < 4; ++i) address[i] = answer[data + i];
      NetDebugPrint("RemoteIP = %d.%d.%d.%d\n", address[0], address[1], address[2], address[3]);
      return DNS_ANSWER_FOUND;
    }
    if (forWanted && klass == 1 && type == 5) {
      UINTN targetNext = 0;
      // The end of the record is passed as the length, so the target's labels cannot run on into
      // the next record.
      if (!DnsReadName(answer, data + dataLength, data, wanted, &wantedLength, &targetNext)) break;
    }
    at = data + dataLength;
  }
  NetDebugPrint("no IP answer!\n");
  return DNS_ANSWER_UNUSABLE;
}
