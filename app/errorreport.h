// errorreport.h -- the error report the application routines print after a failure.
//
// The report lists the error log's in-memory record, oldest first, under a fixed
// heading, so that a failure deep in the library is visible on standard output
// without opening the log file.
#ifndef NURV_APP_ERRORREPORT_H
#define NURV_APP_ERRORREPORT_H

// Prints "\n", "Error log contains:\n", "------------------:\n", then every
// non-empty recorded line followed by "\n", or "(no log contents)\n" when the
// record is not enabled.
void print_error_report(void);

#endif
