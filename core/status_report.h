// The station's figures for the sysop's status page: after a pass that
// changed what the page shows, at most four times a second of the station
// clock, a snapshot goes to the platform, which serves it.
#pragma once

// At the end of every clock tick (in the main loop and in the box's waits).
void status_report_pass();

void status_report_reset();
