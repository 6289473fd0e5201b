// The probe's gfx check: the frame of gfx_frame.h drawn in firmware and
// shown on the graphics output, for the test to take the screen.
#pragma once

#include "probe_line.h"

// Reads the face and the image from the probe's own drive (\frame.ttf,
// \frame.png), draws the frame, clears the console, copies the frame to the
// top left of the graphics output, writes the line
// "forms-probe gfx width W height H status S" on the console's last row
// without ending it (so nothing scrolls), waits for a key (at most a
// minute) while the screen is taken, and ends the line. `write` puts text
// on the console as it is.
VOID ProbeGfxFrame(PROBE_LINE_SINK write);
