// DNS messages of the resolver: the A-record query and the check of an
// answer against it (RFC 1035), each bounded by the message's length.
#pragma once

#include "uefi/uefi_base.h"

constexpr UINTN DNS_QUERY_MAX = 128;     // the whole query
constexpr UINTN DNS_LABEL_MAX = 31;      // characters of one label
constexpr UINTN DNS_QNAME_MAX = 111;     // bytes of the encoded name, final 0 excluded
constexpr UINTN DNS_NAME_MAX = 255;      // a name read from an answer, encoded
constexpr UINT8 DNS_ANSWER_FOUND = 0;
constexpr UINT8 DNS_ANSWER_UNUSABLE = 1;

// Builds the query for `name` (ASCII, NUL-terminated) with id `id` into
// `query` (DNS_QUERY_MAX bytes). EFI_INVALID_PARAMETER for an empty name, an
// empty label, a label past DNS_LABEL_MAX or a name past DNS_QNAME_MAX.
EFI_STATUS DnsBuildQuery(const CHAR8 *name, UINT16 id, UINT8 *query, UINTN *length);

// Checks an answer to `query`: the id, the response bit, the question must be
// the query's, and an A/IN record for the name asked (or the name a CNAME in
// the answer leads to) gives `address`. DNS_ANSWER_FOUND, DNS_ANSWER_UNUSABLE,
// or EFI_NOT_FOUND when the server says the name does not exist.
EFI_STATUS DNS_CheckAnswer(const UINT8 *answer, UINTN answerLength, const UINT8 *query, UINTN queryLength,
                           UINT8 address[4]);

// Reads the possibly compressed name at `offset` into `name` (encoded,
// DNS_NAME_MAX + 1 bytes, final 0 included); *next is the offset after the
// name where it stands. FALSE for a name that leaves the message, loops,
// or passes the label or name limits.
BOOLEAN DnsReadName(const UINT8 *message, UINTN length, UINTN offset, UINT8 *name, UINTN *nameLength, UINTN *next);
