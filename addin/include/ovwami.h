/* OVWAMI: the word-processor add-in library (libovwami.so).
 *
 * Every export has C linkage. Results are signed 16-bit codes:
 *    0 success                      -1 dialog cancelled or nothing selected
 *   -2 data file not created        -4 a replacement text was chosen
 *   -5 cardfile not made the open one
 *   -6 a comment post was not acknowledged
 *   -7 the merge data file named in a document cannot be opened
 *   -8 the document cannot be opened
 * INSTALL returns a Boolean in its low byte (high byte 0xFF when the dialog
 * could not be shown at all).
 *
 * Window handles are 16-bit integers. Texts are zero-terminated ANSI strings.
 * Output buffers are the caller's; the sizes below are the most the library
 * writes into them, terminating zero included.
 */
#ifndef OVWAMI_H
#define OVWAMI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t OVW_HWND;
/* Dialog procedure: dialog window, message, word parameter, long parameter. */
typedef uint16_t (*OVW_DLGPROC)(OVW_HWND, uint16_t, uint16_t, int32_t);

/* Longest text written into a data-file buffer (MERGECREATE, FILLIN):
 * a directory of at most 143 characters, one '/', 12 characters of name. */
#define OVW_DATA_PATH_SIZE 157
#define OVW_DIRECTORY_SIZE 68 /* FILLIN directory buffer */
#define OVW_CARDFILE_SIZE 80  /* MERGECREATE cardfile buffer */
#define OVW_NAME_SIZE 54      /* WINFAX name and number buffers */

/* Result codes of the macro exports (see the top of this file). */
#define OVW_OK 0
#define OVW_CANCELLED (-1)
#define OVW_NO_DATA_FILE (-2)
#define OVW_REPLACEMENT_CHOSEN (-4)
#define OVW_CARDFILE_NOT_OPEN (-5)
#define OVW_NOT_ACKNOWLEDGED (-6)
#define OVW_NO_MERGE_FILE (-7)
#define OVW_NO_DOCUMENT (-8)

int16_t WEP(int16_t exit_type);
int16_t SELECTCARD(OVW_HWND owner, const char* title, const char* no_reply, const char* blank_reply);
uint16_t SELECTCARDPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam);
int16_t SELECTCARDS(OVW_HWND owner, const char* title);
uint16_t SELECTCARDSPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam);
int16_t ENTERCOMMENT(OVW_HWND owner, const char* title);
uint16_t ENTERCOMMENTPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam);
int16_t INSTALL(OVW_HWND owner);
uint16_t INSTALLPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam);
int16_t UPDATECARD(const char* label, const char* document);
int16_t MERGECREATE(char* data_file, char* cardfile);
int16_t MERGEUPDATE(const char* label, const char* document, const char* cardfile);
int16_t FILLIN(char* data_file, char* directory);
int16_t WINFAX(OVW_HWND owner, char* name, char* number, const char* title);
uint16_t WINFAXPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam);
uint32_t DDECALLBACK(uint16_t type, uint16_t format, uint32_t conversation, uint32_t hsz1, uint32_t hsz2, uint32_t data,
                     uint32_t data1, uint32_t data2);

/* The exports by ordinal, so that a host can call them by number. */
typedef struct OvwOrdinal {
    uint16_t ordinal;
    const char* name;
} OvwOrdinal;

static const OvwOrdinal kOvwOrdinals[] = {
    {1, "WEP"},          {2, "SELECTCARD"},       {3, "SELECTCARDPROC"}, {4, "SELECTCARDS"}, {5, "SELECTCARDSPROC"},
    {6, "ENTERCOMMENT"}, {7, "ENTERCOMMENTPROC"}, {8, "INSTALL"},        {9, "INSTALLPROC"}, {10, "UPDATECARD"},
    {11, "MERGECREATE"}, {12, "MERGEUPDATE"},     {13, "FILLIN"},        {14, "WINFAX"},     {15, "WINFAXPROC"},
    {16, "DDECALLBACK"},
};

#ifdef __cplusplus
}
#endif

#endif
