#pragma once
// Numbers of the OV+ calendar file, shared by its reader, its decoder and
// the maker in tools/: a run of records, each led by its 32-bit length.

#include <cstddef>
#include <cstdint>

namespace ovw {

// The DOS program read each record whole into one buffer of this size, so
// no record of a sound file is longer; a record's 32-bit length counts
// itself.
constexpr std::uint32_t kPlusLongestRecord = 65518;
constexpr std::uint32_t kPlusLengthWord = 4;

// Day header part: size word, year - 1900, month, day, a byte not used, the
// mark, the day note word; the zero-ended day text follows when the size
// says so.
constexpr std::size_t kPlusDayHeaderSize = 9;
// The mark byte of a marked day (the day entry gets kfMark08).
constexpr std::uint8_t kPlusDayMark = 0x40;
// The note the day text owns; the timed items' notes number from there.
constexpr int kPlusDayNoteNumber = 2;

// Flags byte of a timed item: which optional fields follow it.
constexpr std::uint8_t kPlusTimedHasNote = 0x10;  // a note number
constexpr std::uint8_t kPlusTimedMarked = 0x01;   // a second number; the entry gets kfMark04
constexpr std::uint8_t kPlusTimedHasEnd = 0x80;   // an end hour and minute after the start

// Note blocks, of days and of repeats: length word, six bytes that carry no
// text, then the text at offset 8. The note made of a block is copied from
// offset 6, where its own size word goes; a shorter block has nothing to copy.
constexpr std::size_t kPlusNoteTextAt = 8;
constexpr std::size_t kPlusShortestNoteBlock = 6;
// Longer blocks are stepped over, as the DOS program did.
constexpr int kPlusLongestNoteBlock = 2000;

// The repeats record: its marker stands where a day record has its year;
// the word at 6 gives where the repeat notes start, the definitions follow
// the count at 8.
constexpr std::size_t kPlusMarkerAt = 2;
constexpr std::uint8_t kPlusRepeatsMarker = 254;
constexpr std::size_t kPlusDefinitionsAt = 6;
constexpr std::size_t kPlusFirstDefinitionAt = 10;
// A definition: 17 fixed bytes, the zero-ended text, then with the flag an
// exception count and dates of 4 bytes each.
constexpr std::size_t kPlusFixedDefinitionSize = 17;
constexpr std::uint8_t kPlusHasExceptions = 0x40;
constexpr std::size_t kPlusExceptionSize = 4;
// Month, day-or-week and weekday bytes of a definition that are not given.
constexpr std::uint8_t kPlusNotGiven = 0xFF;

// Texts end at a zero byte; the DOS program kept at most this many characters.
constexpr int kPlusTextLimit = 255;

}  // namespace ovw
