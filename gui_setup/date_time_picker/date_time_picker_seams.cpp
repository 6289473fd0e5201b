// Seam for the date and time picker dialog (see date_time_picker_seams.h).
#include "date_time_picker_seams.h"

EFI_TIME gPickerTime;
