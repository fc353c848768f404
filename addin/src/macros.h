/*
 * Declares the functions that the exports call inside a guard, which turns an exception into a
 * failure result, so they may throw. Install and WinFax each run a dialog with their matching
 * Proc, which keeps the user's choices as settings.
 */
#pragma once
// The macro functions behind the library's exports.

#include <cstdint>

#include "addin/include/ovwami.h"

namespace ovw::addin {

std::int16_t Install(OVW_HWND owner);
std::uint16_t InstallProc(OVW_HWND dialog, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam);

std::int16_t SelectCard(OVW_HWND owner, const char* title, const char* noReply, const char* blankReply);
std::uint16_t SelectCardProc(OVW_HWND dialog, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam);
std::int16_t SelectCards(OVW_HWND owner, const char* title);
std::uint16_t SelectCardsProc(OVW_HWND dialog, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam);
std::int16_t EnterComment(OVW_HWND owner, const char* title);
std::uint16_t EnterCommentProc(OVW_HWND dialog, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam);
std::int16_t UpdateCard(const char* label, const char* document);

// dataFile needs room for OVW_DATA_PATH_SIZE characters and cardfile for OVW_CARDFILE_SIZE.
// MergeUpdate later finds the data file through the merged document, not through this path.
std::int16_t MergeCreate(char* dataFile, char* cardfile);
std::int16_t MergeUpdate(const char* label, const char* document, const char* cardfile);

std::int16_t FillIn(char* dataFile, char* directory);
std::int16_t WinFax(OVW_HWND owner, char* name, char* number, const char* title);
std::uint16_t WinFaxProc(OVW_HWND dialog, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam);

}  // namespace ovw::addin
