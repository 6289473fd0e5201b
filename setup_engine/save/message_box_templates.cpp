// The program's message-box templates: title and message string ids of its
// own strings. The engine's confirmations and the post-time boxes use them.
#include "message_box_template.h"

constexpr UINT64 kOwnStrings = ~static_cast<UINT64>(0);

MESSAGE_BOX_TEMPLATE gMessageBoxTemplates[17] = {
    {0, 0x20, 0, kOwnStrings, 0x21, {}}, {0, 0x22, 0, kOwnStrings, 0x24, {}}, {0, 0x25, 0, kOwnStrings, 0x27, {}},
    {0, 0x2E, 0, kOwnStrings, 0x2F, {}}, {0, 0x28, 0, kOwnStrings, 0x2A, {}}, {0, 0x30, 0, kOwnStrings, 0x31, {}},
    {0, 0x2B, 0, kOwnStrings, 0x2D, {}}, {0, 0x32, 0, kOwnStrings, 0x33, {}}, {0, 0x1A, 0, kOwnStrings, 0x1B, {}},
    {0, 0x34, 0, kOwnStrings, 0x2F, {}}, {0, 0x35, 0, kOwnStrings, 0x36, {}}, {0, 0x47, 0, kOwnStrings, 0x14, {}},
    {0, 0x48, 0, kOwnStrings, 0x46, {}}, {0, 0x48, 0, kOwnStrings, 0x8F, {}}, {0, 0x48, 0, kOwnStrings, 0x49, {}},
    {0, 0x47, 0, kOwnStrings, 0x4A, {}}, {0, 0x48, 0, kOwnStrings, 0x75, {}},
};
