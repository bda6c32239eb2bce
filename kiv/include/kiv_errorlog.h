// The error log: "log.txt" in the debug report folder, open only in debug
// mode, created anew at each start. Every line ends with "\r\n"; text is
// written as given (Shift-JIS).
#pragma once

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Any thread. Writes one printf-formatted line. 1 when written, not started or
// debug off; 0 when the log file is not open or memory runs out.
KIV_API int KivErrorLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same results without a heap block: the line is formatted into a fixed
// buffer; a line longer than 4095 bytes is cut there, at a character boundary.
KIV_API int KivErrorLogPrintfBasic(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the system's text for the calling thread's last error (errno) to the
// debugger output and, as text, to the error log.
KIV_API void KivErrorLogPuts(void);

#ifdef __cplusplus
}
#endif
