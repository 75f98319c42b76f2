// One latitude or longitude through the table tool's reader of coordinate
// fields: what the JavaScript module's readCoordinate calls, so that the
// page's form takes the forms magstation-table takes, read by the same code.
#pragma once

#include "magstation.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What magstation_web_read_coordinate returns. */
#define MAGSTATION_WEB_COORDINATE_READ 0
#define MAGSTATION_WEB_COORDINATE_NOT_A_NUMBER 1      /* no form of a coordinate, or empty */
#define MAGSTATION_WEB_COORDINATE_BAD_PART 2          /* minutes of 60, a fraction before minutes ... */
#define MAGSTATION_WEB_COORDINATE_BAD_HEMISPHERE 3    /* two letters, a letter inside, a sign and a letter */
#define MAGSTATION_WEB_COORDINATE_BEYOND_HEMISPHERE 4 /* N or S beyond 90, E or W beyond 180 */

/* The axis a hemisphere letter gives. */
#define MAGSTATION_WEB_AXIS_UNSAID 0    /* no letter */
#define MAGSTATION_WEB_AXIS_LATITUDE 1  /* N or S */
#define MAGSTATION_WEB_AXIS_LONGITUDE 2 /* E or W */

/* Room for any text the call writes, its NUL included. */
#define MAGSTATION_WEB_COORDINATE_TEXT_MAX 128

/*
 * Reads text[0, length) with the table tool's reader of a latitude or
 * longitude field (read_angle, tools/table/angle_text.hpp), as without a
 * semicolon delimiter, so that a comma is no decimal point: a number as
 * the dialogue reads it, with a hemisphere letter or without, or degrees,
 * minutes and seconds. The text is the field itself, without blanks
 * around it.
 *
 * On success returns MAGSTATION_WEB_COORDINATE_READ, sets *degrees to the
 * value read (S and W negative) and *axis to the letter's axis, and writes
 * at `out` the shortest text that reads back as the same float, as the
 * table tool's lat and lon columns write it. Otherwise returns the problem,
 * leaves *degrees and *axis as they were and writes at `out` the reader's
 * reason, which the table tool's message gives after the field ("minutes
 * of 60 or more", "beyond 90 degrees north", "F6103 invalid number"), or
 * for an empty text "empty value".
 * Either text ends with a NUL and takes at most out_size bytes;
 * MAGSTATION_WEB_COORDINATE_TEXT_MAX bytes hold every one. No pointer may
 * be NULL but `text` when length is 0; out_size is at least 1.
 */
MAGSTATION_C_API int magstation_web_read_coordinate(const char* text, size_t length, float* degrees, int* axis,
                                                    char* out, size_t out_size);

#ifdef __cplusplus
}
#endif
