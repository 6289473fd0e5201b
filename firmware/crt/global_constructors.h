// Dynamic initialisation of the driver's globals. No loader runs it in
// firmware, so each driver entry calls RunGlobalConstructors once, after
// DriverRuntimeInit (constructors may allocate from the pool).
#pragma once

void RunGlobalConstructors();
